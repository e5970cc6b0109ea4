// The speed and heap tables, printed from the rows measured.
#pragma once

#include <vector>

#include "options.h"
#include "row.h"

namespace bench {

void printSpeedTable(const Options& o, const std::vector<Row>& rows);
void printHeapTable(const std::vector<Row>& rows);

} // namespace bench
