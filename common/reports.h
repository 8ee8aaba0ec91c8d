#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

// What a flash worker tells the window. Texts are UTF-8.

struct ProgressReport {
    std::uint64_t written = 0;  // image bytes sent to the device so far
    std::uint64_t total = 0;    // length of the image
    bool operator==(const ProgressReport&) const = default;
};

struct DoneReport {
    enum class Status { ok, error };
    Status status = Status::ok;
    std::string error_text;  // empty for ok

    static DoneReport ok() { return {Status::ok, {}}; }
    static DoneReport error(std::string text) { return {Status::error, std::move(text)}; }
    bool operator==(const DoneReport&) const = default;
};

// Unbounded first-in-first-out queue between one posting and one taking
// thread. Posting never blocks for longer than the lock; taking never waits.
template <class Item>
class ReportQueue {
public:
    void post(Item item)
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }

    std::optional<Item> take()
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

private:
    std::mutex mutex_;
    std::deque<Item> items_;
};

using LogQueue = ReportQueue<std::string>;
using ProgressQueue = ReportQueue<ProgressReport>;
using DoneQueue = ReportQueue<DoneReport>;

// The three queues a window creates once and hands to every worker. Workers
// hold copies of the pointers, so the queues outlive the window if need be.
struct ReportQueues {
    std::shared_ptr<LogQueue> log_queue = std::make_shared<LogQueue>();
    std::shared_ptr<ProgressQueue> progress_queue = std::make_shared<ProgressQueue>();
    std::shared_ptr<DoneQueue> done_queue = std::make_shared<DoneQueue>();
};

// Set by a console program to end its updates early (Ctrl+C). A worker
// looks at it between reports or exchanges, so a device is never left in the
// middle of one; the windows never set it.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

inline const std::string STOPPED_TEXT = "Прервано пользователем";

// Throws STOPPED_TEXT once `stop` is set.
inline void throw_if_stopped(const StopFlag& stop)
{
    if (stop && stop->load())
        throw std::runtime_error(STOPPED_TEXT);
}

// Runs `worker(args...)` on a new thread that nobody joins: the process may
// end while it runs, and nothing waits for it.
template <class Worker, class... Args>
void start_detached_worker(Worker&& worker, Args&&... args)
{
    std::thread(std::forward<Worker>(worker), std::forward<Args>(args)...).detach();
}
