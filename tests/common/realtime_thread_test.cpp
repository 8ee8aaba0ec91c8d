#include "realtime_thread.h"
#include "unprivileged_child.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

// A real-time thread that runs past its soft RLIMIT_RTTIME without blocking
// gets SIGXCPU, whose default ends the process; the thread is demoted to
// ordinary priority instead and goes on.
// Without real-time scheduling, the verbose log says what would grant it.
TEST(SchedulingHint, NamesLimitsConfAndRealtimeKitWhereNoRealTimeWasGranted)
{
    const std::pair<SchedulingKind, bool> cases[] = {
        {SchedulingKind::fifo, false},
        {SchedulingKind::realtimekit_realtime, false},
        {SchedulingKind::realtimekit_raised, true},
        {SchedulingKind::ordinary, true},
    };
    for (const auto& [kind, hinted] : cases) {
        const std::string hint = scheduling_hint({kind, 10});
        EXPECT_EQ(hint.starts_with("\n") && hint.find("rtprio 10") != std::string::npos
                      && hint.find("/etc/security/limits.conf") != std::string::npos
                      && hint.find("RealtimeKit") != std::string::npos,
                  hinted)
            << hint;
        EXPECT_EQ(hint.empty(), !hinted) << hint;
    }
}

TEST(RealtimeThread, RealtimeCpuTimeLimitDemotesTheThreadInsteadOfEndingTheProcess)
{
    const std::optional<std::string> seen = run_in_child([] {
        const rlimit rttime{20'000, 5'000'000};  // µs: SIGXCPU after 20 ms, SIGKILL after 5 s
        setrlimit(RLIMIT_RTTIME, &rttime);
        const RealtimeThread thread;
        if (thread.grant().kind != SchedulingKind::fifo)
            return std::string("no SCHED_FIFO here");
        const auto give_up = std::chrono::steady_clock::now() + 3s;
        while ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER
               && std::chrono::steady_clock::now() < give_up) {
        }
        return std::string((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER ? "demoted" : "still real-time");
    });

    ASSERT_TRUE(seen) << "the process did not survive";
    if (*seen == "no SCHED_FIFO here")
        GTEST_SKIP() << "SCHED_FIFO is not granted here (needs root or RLIMIT_RTPRIO)";
    EXPECT_EQ(*seen, "demoted");
}

}  // namespace
