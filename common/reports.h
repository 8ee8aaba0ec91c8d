#pragma once

#include "failure_reason.h"
#include "user_text.h"

#include <QtGlobal>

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
    FailureReason reason = FailureReason::none;  // none for ok

    static DoneReport ok() { return {Status::ok, {}, FailureReason::none}; }
    static DoneReport error(std::string text, FailureReason reason) { return {Status::error, std::move(text), reason}; }
    bool operator==(const DoneReport&) const = default;
};

// Counts the items posted to the queues that share it, so that a console can
// take them in the order a worker posted them across its three queues.
using PostingCounter = std::atomic<std::uint64_t>;

// Unbounded first-in-first-out queue between one posting and one taking
// thread. Posting never blocks for longer than the lock; taking never waits.
template <class Item>
class ReportQueue {
public:
    explicit ReportQueue(std::shared_ptr<PostingCounter> counter = std::make_shared<PostingCounter>(0))
        : counter_(std::move(counter))
    {
    }

    void post(Item item)
    {
        std::lock_guard lock(mutex_);
        items_.push_back({counter_->fetch_add(1), std::move(item)});
    }

    std::optional<Item> take()
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        Item item = std::move(items_.front().item);
        items_.pop_front();
        return item;
    }

    // The posting number of the oldest item, or nothing when the queue is empty.
    std::optional<std::uint64_t> oldest_number() const
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        return items_.front().number;
    }

private:
    struct Numbered {
        std::uint64_t number;
        Item item;
    };

    std::shared_ptr<PostingCounter> counter_;
    mutable std::mutex mutex_;
    std::deque<Numbered> items_;
};

using LogQueue = ReportQueue<std::string>;
using ProgressQueue = ReportQueue<ProgressReport>;
using DoneQueue = ReportQueue<DoneReport>;

// The three queues a window creates once and hands to every worker. Workers
// hold copies of the pointers, so the queues outlive the window if need be.
// The three count their posts together.
struct ReportQueues {
    std::shared_ptr<PostingCounter> posting_counter = std::make_shared<PostingCounter>(0);
    std::shared_ptr<LogQueue> log_queue = std::make_shared<LogQueue>(posting_counter);
    std::shared_ptr<ProgressQueue> progress_queue = std::make_shared<ProgressQueue>(posting_counter);
    std::shared_ptr<DoneQueue> done_queue = std::make_shared<DoneQueue>(posting_counter);
};

// Set by a console program to end its updates early (Ctrl+C). A worker
// looks at it between reports or exchanges, so a device is never left in the
// middle of one; the windows never set it.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

inline constexpr const char* STOPPED_TEXT = QT_TRANSLATE_NOOP("Reports", "Прервано пользователем");

// Throws STOPPED_TEXT, reason interrupted, once `stop` is set.
inline void throw_if_stopped(const StopFlag& stop)
{
    if (stop && stop->load())
        throw ReasonedError(user_text("Reports", STOPPED_TEXT), FailureReason::interrupted);
}

// Runs `worker(args...)` on a new thread that nobody joins: the process may
// end while it runs, and nothing waits for it.
template <class Worker, class... Args>
void start_detached_worker(Worker&& worker, Args&&... args)
{
    std::thread(std::forward<Worker>(worker), std::forward<Args>(args)...).detach();
}
