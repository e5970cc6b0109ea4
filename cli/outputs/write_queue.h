// Output files written side by side: a file's frames are composed in order on
// one thread and handed here, each written on a thread of its own.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <string>

// Writes that run on up to `threads` threads at once, their outcomes taken in
// the order they were added: the first to fail in that order is the one told,
// and no write is added after it is seen.
class WriteQueue {
public:
    // Writes one file; false with `error` set when it could not.
    using Write = std::function<bool(std::string& error)>;

    explicit WriteQueue(unsigned threads) : threads_(threads < 1 ? 1 : threads) {}
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Starts `write`, first waiting for the oldest when `threads` are running;
    // with one thread it runs here. False once a write has failed, with its error.
    bool Add(Write write, std::string& error);
    // Waits for every write; false with the first failure's error.
    bool Finish(std::string& error);

private:
    // Waits for the oldest write; false with its error when it failed.
    bool TakeOldest(std::string& error);

    struct Running {
        std::future<bool> done;
        std::string error; // written by the write's thread, read once `done` is ready
    };
    const unsigned threads_;
    std::deque<Running> running_;
    bool failed_ = false;
};
