// How the bench's tables write their cells.
#pragma once

#include <string>

#include "inputs.h"

namespace bench {

// A line of n dashes.
void Rule(int n);

// "12.1 MB", "85.3 kB" or "9240 B".
std::string HumanBytes(double b);

// v in `format`, or "fail".
std::string Cell(bool ok, double v, const char* format);

// The file's name, made files marked so.
std::string Label(const Input& in);

} // namespace bench
