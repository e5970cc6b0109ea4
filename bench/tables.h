// The speed and heap tables, printed from the rows measured.
#pragma once

#include <string>
#include <vector>

#include "heap_mode.h"

#include "options.h"
#include "row.h"

namespace bench {

// `moreNotes` go below the table's own.
void PrintSpeedTable(const Options& o, HeapMode heap, const std::vector<Row>& rows,
                     const std::vector<std::string>& moreNotes);
void PrintHeapTable(const std::vector<Row>& rows);

} // namespace bench
