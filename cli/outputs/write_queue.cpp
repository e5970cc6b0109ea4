/*
 * Runs writes on async threads and collects their results oldest first. Add makes room by waiting
 * for the front entry; once failed_ is set it starts nothing more, and Finish still drains what is
 * running.
 */
#include "outputs/write_queue.h"

#include <system_error>

WriteQueue::~WriteQueue() {
    std::string ignored;
    // Running writes hold references into running_, so they must end before it goes.
    Finish(ignored);
}

bool WriteQueue::TakeOldest(std::string& error) {
    Running& oldest = running_.front();
    const bool written = oldest.done.get();
    if (!written) {
        // Copied before the pop destroys the slot that holds it.
        error = oldest.error;
    }
    running_.pop_front();
    return written;
}

bool WriteQueue::Add(Write write, std::string& error) {
    while (!failed_ && !running_.empty() && running_.size() >= threads_) {
        failed_ = !TakeOldest(error);
    }
    if (failed_) {
        return false;
    }
    if (threads_ == 1) {
        failed_ = !write(error);
        return !failed_;
    }
    // The deque keeps each element in place as others are added at its back.
    Running& slot = running_.emplace_back();
    try {
        slot.done = std::async(std::launch::async, [&slot, write] { return write(slot.error); });
    } catch (const std::system_error&) {
        running_.pop_back(); // no thread to be had: written here, after those before it
        if (!Finish(error)) {
            return false;
        }
        failed_ = !write(error);
    }
    return !failed_;
}

bool WriteQueue::Finish(std::string& error) {
    while (!running_.empty()) {
        std::string failure;
        // Later failures are dropped; after one already reported by Add, error stays untouched
        // here.
        if (!TakeOldest(failure) && !failed_) {
            failed_ = true;
            error = failure;
        }
    }
    return !failed_;
}
