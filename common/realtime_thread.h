#pragma once

#include <chrono>
#include <string>

// What a worker's thread was granted.
enum class SchedulingKind {
    fifo,                  // Linux: SCHED_FIFO within RLIMIT_RTPRIO or by privilege; level: its priority
    realtimekit_realtime,  // Linux: real-time through the RealtimeKit service; level: its priority
    realtimekit_raised,    // Linux: a raised nice level through RealtimeKit; level: the nice value
    time_critical,         // Windows: THREAD_PRIORITY_TIME_CRITICAL
    ordinary,              // nothing was granted
};

struct SchedulingGrant {
    SchedulingKind kind = SchedulingKind::ordinary;
    int level = 0;
    bool operator==(const SchedulingGrant&) const = default;
};

// One Russian line saying which scheduling the worker got.
std::string scheduling_text(const SchedulingGrant& grant);
// Where Linux gave no real-time scheduling, a further line (after a line
// break) saying what would grant it; otherwise empty.
std::string scheduling_hint(const SchedulingGrant& grant);

// Raises the calling thread's scheduling for as long as the object lives, so
// that its wake-ups come on time while the computer is busy, and keeps its
// sleeps precise. Asks only for what the system grants without root and
// carries on at ordinary priority where it is refused:
// - Linux: timer slack at its minimum; SCHED_FIFO when RLIMIT_RTPRIO or
//   privilege allows it; else the RealtimeKit service over the system bus;
//   else ordinary priority. A thread the kernel (RLIMIT_RTTIME) or the
//   service demotes later goes on at ordinary priority.
// - Windows: THREAD_PRIORITY_TIME_CRITICAL, a high-resolution waitable timer
//   (else the timer resolution raised to 1 ms), and the process exempt from
//   the throttling of its timer resolution while its windows are hidden.
// Create and destroy it on the same thread.
class RealtimeThread {
public:
    RealtimeThread();
    ~RealtimeThread();
    RealtimeThread(const RealtimeThread&) = delete;
    RealtimeThread& operator=(const RealtimeThread&) = delete;

    const SchedulingGrant& grant() const { return grant_; }

    // Returns at `deadline`, never before it and as little after it as the
    // host allows: sleeps to shortly before it, then watches the clock.
    void wait_until(std::chrono::steady_clock::time_point deadline) const;

private:
    void sleep_until(std::chrono::steady_clock::time_point wake) const;

    SchedulingGrant grant_;
#ifdef _WIN32
    void* timer_ = nullptr;  // the high-resolution waitable timer; null where the system has none
    int previous_priority_ = 0;
#elif defined(__linux__)
    long previous_slack_ = 0;
    int previous_policy_ = 0;
    int previous_priority_ = 0;
    int previous_nice_ = 0;
#endif
};
