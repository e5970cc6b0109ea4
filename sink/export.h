// Marks the filter's entry points; everything else in the library stays hidden.
#pragma once

#define GF_EXPORT extern "C" __attribute__((visibility("default")))
