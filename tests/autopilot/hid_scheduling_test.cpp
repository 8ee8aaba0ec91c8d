// The board's update under each scheduling the system may grant or refuse.
// Each update runs in a child process with its own limits, rights and system
// bus; the worker falls back in order, and whatever it gets, the update ends
// the same, no gap between data reports is shorter than the fixed wait, and
// the thread is back at ordinary priority afterwards.

#include "hid_flasher.h"
#include "private_system_bus.h"
#include "unprivileged_child.h"
#include "virtual_board.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

const std::string BOARD_PATH = "virtual-board-0";
constexpr HidTiming TIMING{1ms, 2ms, 1ms, 1ms};
constexpr std::size_t IMAGE_SIZE = 64 * 60;
constexpr std::size_t DEMOTED_AT_REPORT = 20;
const std::vector<std::string> STEP_TEXTS = {"Подключено. Подготовка к записи", "Стирание памяти",
                                             "Запись прошивки", "Проверка и перезапуск"};

// A thread's scheduling as the kernel has it.
struct Scheduling {
    int policy = SCHED_OTHER;
    int nice = 0;
};

Scheduling current_scheduling()
{
    return {sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, getpriority(PRIO_PROCESS, 0)};
}

// What one update showed, as one comparable text.
struct Observed {
    SchedulingGrant grant;
    Scheduling at_header;       // the thread, writing the header report
    Scheduling at_last_report;  // writing the last data report
    Scheduling after_worker;    // the same thread once the worker returned
    std::string outcome;        // "ok" or the error text
    bool board_verified = false;
    bool steps_as_always = false;
    bool no_gap_below_wait = false;
};

std::string describe(const Scheduling& s)
{
    const char* policy = s.policy == SCHED_FIFO ? "SCHED_FIFO" : s.policy == SCHED_RR ? "SCHED_RR"
                       : s.policy == SCHED_OTHER ? "SCHED_OTHER" : "other policy";
    return std::string(policy) + " nice " + std::to_string(s.nice);
}

std::string describe(const SchedulingGrant& grant)
{
    const char* kind = grant.kind == SchedulingKind::fifo                   ? "fifo"
                     : grant.kind == SchedulingKind::realtimekit_realtime ? "realtimekit_realtime"
                     : grant.kind == SchedulingKind::realtimekit_raised   ? "realtimekit_raised"
                     : grant.kind == SchedulingKind::ordinary             ? "ordinary"
                                                                           : "other";
    return std::string(kind) + " " + std::to_string(grant.level);
}

std::string describe(const Observed& o)
{
    return "granted: " + describe(o.grant) + "\nat the header: " + describe(o.at_header)
        + "\nat the last report: " + describe(o.at_last_report) + "\nafter the worker: " + describe(o.after_worker)
        + "\noutcome: " + o.outcome + "\nboard verified: " + std::to_string(o.board_verified)
        + "\nsteps as always: " + std::to_string(o.steps_as_always)
        + "\nno gap below the wait: " + std::to_string(o.no_gap_below_wait) + "\n";
}

// What the service does when it finds the system starved: every thread it
// raised goes back to ordinary priority.
void service_demotes_its_threads()
{
    QDBusConnection::systemBus().call(QDBusMessage::createMethodCall(
        "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1", "org.freedesktop.RealtimeKit1", "ResetKnown"));
}

// One update on a thread of its own, watched from the worker's thread.
Observed observed_update(bool demote_midway)
{
    int argc = 1;
    char name[] = "hid_scheduling_tests";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    hid_init();
    virtual_board::attach({.path = BOARD_PATH});
    std::vector<Scheduling> at_writes;
    virtual_board::on_write([&] {
        at_writes.push_back(current_scheduling());
        if (demote_midway && at_writes.size() == DEMOTED_AT_REPORT)
            service_demotes_its_threads();
    });

    ReportQueues queues;
    Observed observed;
    std::thread worker([&] {
        flash_worker(std::vector<std::uint8_t>(IMAGE_SIZE, 0x5A), BOARD_PATH, queues.log_queue, queues.progress_queue,
                     queues.done_queue, false, TIMING, {}, {},
                     [&](const SchedulingGrant& grant) { observed.grant = grant; });
        observed.after_worker = current_scheduling();
    });
    worker.join();

    const std::optional<DoneReport> done = queues.done_queue->take();
    observed.outcome = !done ? "no DoneReport" : done->status == DoneReport::Status::ok ? "ok" : done->error_text;
    observed.board_verified = virtual_board::bootloader(BOARD_PATH).verified();
    std::vector<std::string> steps;
    while (std::optional<std::string> text = queues.log_queue->take())
        steps.push_back(*text);
    observed.steps_as_always = steps == STEP_TEXTS;
    const std::vector<virtual_board::ReportRecord> reports = virtual_board::reports();
    observed.no_gap_below_wait = reports.size() == IMAGE_SIZE / 64 + 1;
    for (std::size_t i = 2; i < reports.size(); ++i)  // reports[0] is the header
        observed.no_gap_below_wait &= reports[i].written_at - reports[i - 1].written_at >= TIMING.per_report;
    if (!at_writes.empty()) {
        observed.at_header = at_writes.front();
        observed.at_last_report = at_writes.back();
    }
    return observed;
}

enum class Bus { none, without_service, with_service };

struct SchedulingCase {
    const char* name;
    bool stays_root;        // privileged; otherwise the user `nobody` when run as root
    rlim_t rtprio;          // RLIMIT_RTPRIO of the update's process
    Bus bus;
    std::vector<std::string> service_options;
    bool demote_midway;     // the service demotes its threads at the 20th report
    SchedulingGrant grant;  // expected
    Scheduling at_header;
    Scheduling at_last_report;
};

void PrintTo(const SchedulingCase& c, std::ostream* os)
{
    *os << c.name;
}

class HidScheduling : public ::testing::TestWithParam<SchedulingCase> {};

TEST_P(HidScheduling, FallsBackInOrderAndTheUpdateEndsTheSame)
{
    const SchedulingCase& c = GetParam();
    const bool root = geteuid() == 0;
    // Granting anything needs privilege: to keep SCHED_FIFO, to raise
    // RLIMIT_RTPRIO, or for the service to change another user's thread.
    if (!root && c.grant.kind != SchedulingKind::ordinary)
        GTEST_SKIP() << "needs root";

    PrivateSystemBus bus;
    std::string bus_address = "unix:path=/nonexistent/system_bus_socket";
    if (c.bus != Bus::none) {
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        bus_address = bus.address();
    }
    if (c.bus == Bus::with_service) {
        std::vector<std::string> command = {FAKE_REALTIMEKIT};
        command.insert(command.end(), c.service_options.begin(), c.service_options.end());
        ASSERT_EQ(bus.start(command), "ready");
    }

    const std::string NO_RAISING = "RLIMIT_RTPRIO cannot be raised here";
    const std::string NICED = "the tests run under nice, which only privilege can undo";
    const std::optional<std::string> seen = run_in_child([&] {
        // The cases expect the priority of a process nobody niced.
        if (setpriority(PRIO_PROCESS, 0, 0) != 0)
            return NICED;
        const rlimit rtprio{c.rtprio, c.rtprio};
        if (setrlimit(RLIMIT_RTPRIO, &rtprio) != 0)
            return NO_RAISING;  // without CAP_SYS_RESOURCE, as in some containers
        if (root && !c.stays_root && !become_nobody())
            return std::string("could not become nobody");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address.c_str(), 1);
        return describe(observed_update(c.demote_midway));
    });

    ASSERT_TRUE(seen) << "the update's process did not finish";
    if (*seen == NO_RAISING || *seen == NICED)
        GTEST_SKIP() << *seen;
    const Observed expected{c.grant, c.at_header, c.at_last_report, {SCHED_OTHER, 0}, "ok", true, true, true};
    EXPECT_EQ(*seen, describe(expected));
}

constexpr Scheduling ORDINARY{SCHED_OTHER, 0};
constexpr Scheduling FIFO{SCHED_FIFO, 0};
constexpr Scheduling ROUND_ROBIN{SCHED_RR, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, HidScheduling,
    ::testing::Values(
        SchedulingCase{"PrivilegeGrantsFifo", true, 0, Bus::none, {}, false, {SchedulingKind::fifo, 10}, FIFO, FIFO},
        SchedulingCase{"RtprioGrantsFifoUpToItsLimit", false, 5, Bus::with_service, {}, false,
                       {SchedulingKind::fifo, 5}, FIFO, FIFO},
        SchedulingCase{"NoBus", false, 0, Bus::none, {}, false, {}, ORDINARY, ORDINARY},
        SchedulingCase{"BusWithoutTheService", false, 0, Bus::without_service, {}, false, {}, ORDINARY, ORDINARY},
        SchedulingCase{"ServiceGrantsRealtime", false, 0, Bus::with_service, {}, false,
                       {SchedulingKind::realtimekit_realtime, 10}, ROUND_ROBIN, ROUND_ROBIN},
        SchedulingCase{"ServiceGrantsRealtimeUpToItsMaximum", false, 0, Bus::with_service, {"--max-priority", "4"},
                       false, {SchedulingKind::realtimekit_realtime, 4}, ROUND_ROBIN, ROUND_ROBIN},
        SchedulingCase{"ServiceRefusesRealtimeGrantsNice", false, 0, Bus::with_service, {"--refuse", "realtime"},
                       false, {SchedulingKind::realtimekit_raised, -15}, {SCHED_OTHER, -15}, {SCHED_OTHER, -15}},
        SchedulingCase{"ServiceRefusesBoth", false, 0, Bus::with_service, {"--refuse", "all"}, false, {}, ORDINARY,
                       ORDINARY},
        SchedulingCase{"ServiceDemotesMidway", false, 0, Bus::with_service, {}, true,
                       {SchedulingKind::realtimekit_realtime, 10}, ROUND_ROBIN, ORDINARY}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
