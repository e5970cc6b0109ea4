// The one error model of document.h and frames.h: a status, a line, errno.
#pragma once

#include <string>

#include "giffilter/document.h"

namespace fh {

// Fills `error` (when not null) and gives `status` back.
GfdStatus Fail(GfdError* error, GfdStatus status, int systemError, const std::string& message);

// Every call that hands out a handle starts from none and no error.
template <class Handle>
bool BeginCall(Handle** out, GfdError* error) {
    if (error != nullptr) *error = GfdError{};
    if (out == nullptr) {
        Fail(error, GFD_ERROR_ARGUMENT, 0, "no place for the result");
        return false;
    }
    *out = nullptr;
    return true;
}

} // namespace fh
