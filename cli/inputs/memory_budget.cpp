/*
 * Counts the bytes held under one mutex; Take sleeps until they fit, and the Share's destructor
 * calls GiveBack, waking the waiters.
 */
#include "inputs/memory_budget.h"

MemoryBudget::Share MemoryBudget::Take(uint64_t bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return held_ == 0 || held_ + bytes <= capacity_; });
    held_ += bytes;
    return Share(*this, bytes);
}

void MemoryBudget::GiveBack(uint64_t bytes) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        held_ -= bytes;
    }
    // Every waiter wakes, because each tests a different size.
    changed_.notify_all();
}
