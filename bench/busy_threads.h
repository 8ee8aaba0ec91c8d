#pragma once

// Load beside a benchmark: `--load N` runs N threads of ordinary priority
// that keep a core each busy, as a build or a browser would.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

class BusyThreads {
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyThreads()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// N of `program [--load N]`; exits with a usage line on anything else.
inline int load_option(int argc, char** argv, const char* program)
{
    if (argc == 1)
        return 0;
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
        return std::atoi(argv[2]);
    std::fprintf(stderr, "usage: %s [--load N]\n", program);
    std::exit(2);
}
