// The C API of filterhost.h is the library's only export; the target builds
// with hidden visibility, so each definition of that API carries FH_EXPORT.
#pragma once

#define FH_EXPORT extern "C" __attribute__((visibility("default")))
