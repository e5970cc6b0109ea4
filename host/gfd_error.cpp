/*
 * Fills in the caller's error record, cutting a message too long for its array, and passes the
 * status through.
 */
#include "gfd_error.h"

#include <cstdio>

namespace fh {

GfdStatus Fail(GfdError* error, GfdStatus status, int systemError, const std::string& message) {
    if (error != nullptr) {
        error->status = status;
        error->systemError = systemError;
        std::snprintf(error->message, sizeof error->message, "%s", message.c_str());
    }
    return status;
}

} // namespace fh
