// Bytes that jobs running side by side may hold together: a job takes its share before it
// starts and gives it back when done, so a batch of large files runs fewer of them at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : capacity_(bytes) {}

    // A share taken, given back on destruction.
    class Share {
    public:
        Share(MemoryBudget& budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        ~Share() { budget_.GiveBack(bytes_); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        MemoryBudget& budget_;
        uint64_t bytes_;
    };

    // Waits until `bytes` fit beside the shares held, or none is held (a job larger than the
    // whole budget then runs alone). Smaller jobs may go first meanwhile: a batch ends, and the
    // others keep their cores busy rather than queue behind a large one.
    [[nodiscard]] Share Take(uint64_t bytes);

    uint64_t Capacity() const { return capacity_; }

private:
    void GiveBack(uint64_t bytes);

    const uint64_t capacity_;
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t held_ = 0;
};
