#include "realtime_thread.h"

#include "user_text.h"

#include <QtGlobal>

#include <mutex>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // MinGW's C++ library already defines it
#endif
#include <windows.h>
#include <timeapi.h>

// Newer than some MinGW headers.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
#ifndef PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
#define PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION 0x4
#endif
#elif defined(__linux__)
#include "realtimekit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

using Clock = std::chrono::steady_clock;

std::string scheduling_text(const SchedulingGrant& grant)
{
    const char* kind = QT_TRANSLATE_NOOP("RealtimeThread", "обычное, реальное время не предоставлено");
    switch (grant.kind) {
    case SchedulingKind::fifo:
        kind = QT_TRANSLATE_NOOP("RealtimeThread", "реальное время (SCHED_FIFO, приоритет %1)");
        break;
    case SchedulingKind::realtimekit_realtime:
        kind = QT_TRANSLATE_NOOP("RealtimeThread", "реальное время через RealtimeKit (приоритет %1)");
        break;
    case SchedulingKind::realtimekit_raised:
        kind = QT_TRANSLATE_NOOP("RealtimeThread", "повышенный приоритет через RealtimeKit (nice %1)");
        break;
    case SchedulingKind::time_critical:
        kind = QT_TRANSLATE_NOOP("RealtimeThread", "повышенный приоритет (THREAD_PRIORITY_TIME_CRITICAL)");
        break;
    case SchedulingKind::ordinary:
        break;
    }
    return filled(user_text("RealtimeThread", "Планирование потока записи: %1"),
                  {filled(user_text("RealtimeThread", kind), {std::to_string(grant.level)})});
}

std::string scheduling_hint([[maybe_unused]] const SchedulingGrant& grant)
{
#ifdef __linux__
    if (grant.kind == SchedulingKind::ordinary || grant.kind == SchedulingKind::realtimekit_raised)
        return "\n"
            + user_text("RealtimeThread",
                        "Реальное время даёт строка «@plugdev - rtprio 10» в /etc/security/limits.conf (для членов "
                        "группы plugdev; затем войдите в систему заново) или служба RealtimeKit рабочего стола "
                        "(пакет rtkit).");
#endif
    return {};
}

void RealtimeThread::wait_until(Clock::time_point deadline) const
{
    // How long before a deadline the thread stops trusting the timer and
    // watches the clock instead: a wake-up can come a few hundred
    // microseconds late (Windows' high-resolution timer rounds up to steps
    // of about 0.5 ms; at 1 ms timer resolution a whole millisecond), which
    // over 1,536 waits would add seconds to an update. No longer than that,
    // since at real-time priority the watching keeps others off this core.
#ifdef _WIN32
    const std::chrono::microseconds clock_watch{timer_ ? 800 : 1500};
#else
    constexpr std::chrono::microseconds clock_watch{300};
#endif
    sleep_until(deadline - clock_watch);
    while (Clock::now() < deadline)
        std::this_thread::yield();
}

#ifdef _WIN32

namespace {

// Windows 11 lowers the timer resolution of a process whose windows are
// minimised or hidden; the update keeps its pace then too.
void keep_timer_resolution_when_hidden()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PROCESS_POWER_THROTTLING_STATE state{};
        state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
        state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
        state.StateMask = 0;  // taken under control and switched off
        SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);  // older systems refuse
    });
}

}  // namespace

RealtimeThread::RealtimeThread()
{
    keep_timer_resolution_when_hidden();
    previous_priority_ = GetThreadPriority(GetCurrentThread());
    if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
        grant_ = {SchedulingKind::time_critical, 0};
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer_)
        timeBeginPeriod(1);  // before Windows 10 1803: 1 ms instead of about 15.6 ms
}

RealtimeThread::~RealtimeThread()
{
    if (timer_)
        CloseHandle(timer_);
    else
        timeEndPeriod(1);
    if (grant_.kind == SchedulingKind::time_critical)
        SetThreadPriority(GetCurrentThread(), previous_priority_);
}

void RealtimeThread::sleep_until(Clock::time_point wake) const
{
    using Ticks = std::chrono::duration<LONGLONG, std::ratio<1, 10'000'000>>;  // the timer's 100 ns units
    for (Clock::duration remaining = wake - Clock::now(); remaining > Clock::duration::zero();
         remaining = wake - Clock::now()) {
        LARGE_INTEGER due;
        due.QuadPart = -std::chrono::ceil<Ticks>(remaining).count();  // negative: relative to now
        if (!timer_ || !SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
            std::this_thread::sleep_until(wake);
            return;
        }
        WaitForSingleObject(timer_, INFINITE);
    }
}

#elif defined(__linux__)

namespace {

// High enough to come before every ordinary thread, low among real-time ones
// (audio servers run at about 20).
constexpr int REALTIME_PRIORITY = 10;

// Past its soft RLIMIT_RTTIME a real-time thread that has not blocked gets
// SIGXCPU, which would end the process; this handler drops the thread to
// ordinary priority instead, and the update goes on.
extern "C" void demote_at_rttime_limit(int)
{
    const int saved_errno = errno;
    const sched_param ordinary{};
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &ordinary);
    errno = saved_errno;
}

void demote_rather_than_end_at_rttime_limit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action{};
        action.sa_handler = demote_at_rttime_limit;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGXCPU, &action, nullptr);
    });
}

// SCHED_FIFO for the calling thread, at most RLIMIT_RTPRIO unless the
// process is privileged. SCHED_RESET_ON_FORK keeps it from child processes.
SchedulingGrant ask_for_fifo()
{
    rlimit limit{};
    getrlimit(RLIMIT_RTPRIO, &limit);
    const int priority =
        limit.rlim_cur > 0 ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, REALTIME_PRIORITY)) : REALTIME_PRIORITY;
    sched_param param{};
    param.sched_priority = priority;
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return {SchedulingKind::fifo, priority};
    return {};
}

}  // namespace

RealtimeThread::RealtimeThread()
    : previous_slack_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)),
      previous_policy_(sched_getscheduler(0)),
      previous_nice_(getpriority(PRIO_PROCESS, 0))  // the calling thread's, on Linux
{
    sched_param param{};
    sched_getparam(0, &param);
    previous_priority_ = param.sched_priority;
    // The default 50 µs of slack would come on top of every wake-up.
    prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);

    demote_rather_than_end_at_rttime_limit();
    grant_ = ask_for_fifo();
    if (grant_.kind == SchedulingKind::ordinary)
        grant_ = ask_realtimekit(REALTIME_PRIORITY);
}

RealtimeThread::~RealtimeThread()
{
    if (grant_.kind != SchedulingKind::ordinary) {
        // Back to what the thread had. The reset-on-fork flag stays: only a
        // privileged thread may clear it, and it changes nothing here.
        sched_param param{};
        param.sched_priority = previous_priority_;
        sched_setscheduler(0, previous_policy_ | SCHED_RESET_ON_FORK, &param);
        setpriority(PRIO_PROCESS, 0, previous_nice_);
    }
    if (previous_slack_ > 0)
        prctl(PR_SET_TIMERSLACK, previous_slack_, 0, 0, 0);
}

void RealtimeThread::sleep_until(Clock::time_point wake) const
{
    std::this_thread::sleep_until(wake);
}

#else

RealtimeThread::RealtimeThread() = default;
RealtimeThread::~RealtimeThread() = default;

void RealtimeThread::sleep_until(Clock::time_point wake) const
{
    std::this_thread::sleep_until(wake);
}

#endif
