// Writes a full-size image into the virtual board with the product's real
// waits and prints how much longer the update took than its fixed waits.
//
//   hid_flash_bench [--load N]    (N busy threads beside the update)

#include "busy_threads.h"
#include "firmware_image.h"
#include "hid_flasher.h"
#include "virtual_board.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// How much longer than the per-report wait the board saw between data reports.
void print_gap_excess(const std::vector<virtual_board::ReportRecord>& reports, std::chrono::milliseconds wait)
{
    std::vector<double> excess_us;
    for (std::size_t i = 2; i < reports.size(); ++i)  // reports[0] is the header
        excess_us.push_back(
            std::chrono::duration<double, std::micro>(reports[i].written_at - reports[i - 1].written_at - wait).count());
    if (excess_us.empty())
        return;
    std::sort(excess_us.begin(), excess_us.end());
    double sum = 0;
    for (double us : excess_us)
        sum += us;
    const auto percentile = [&](std::size_t p) { return excess_us[excess_us.size() * p / 100]; };
    std::printf("gap between data reports beyond %lld ms: min %.0f us, median %.0f us, p90 %.0f us, p99 %.0f us, "
                "max %.0f us, mean %.0f us\n",
                static_cast<long long>(wait.count()), excess_us.front(), percentile(50), percentile(90),
                percentile(99), excess_us.back(), sum / excess_us.size());
}

}  // namespace

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    const int load = load_option(argc, argv, "hid_flash_bench");
    const QCoreApplication application(argc, argv);  // for the system bus, where RealtimeKit is asked
    hid_init();
    virtual_board::attach({.path = "bench-board"});

    const HidTiming timing;
    const std::size_t reports = MAX_FIRMWARE_SIZE / HID_REPORT_SIZE;
    const auto fixed_waits = timing.erase + timing.per_report * reports + timing.settle;  // one look

    ReportQueues queues;
    SchedulingGrant grant;
    Clock::duration took{};
    {
        const BusyThreads busy(load);
        // On a thread of its own, as the programs run it.
        std::thread worker([&] {
            const Clock::time_point start = Clock::now();
            flash_worker(std::vector<std::uint8_t>(MAX_FIRMWARE_SIZE, 0xA5), "bench-board", queues.log_queue,
                         queues.progress_queue, queues.done_queue, false, timing, {}, {},
                         [&](const SchedulingGrant& got) { grant = got; });
            took = Clock::now() - start;
        });
        worker.join();
    }

    const auto done = queues.done_queue->take();
    if (!done || done->status != DoneReport::Status::ok || !virtual_board::bootloader("bench-board").verified()) {
        std::fprintf(stderr, "update failed: %s\n", done ? done->error_text.c_str() : "no completion");
        return 1;
    }
    const double total_s = std::chrono::duration<double>(took).count();
    const double waits_s = std::chrono::duration<double>(fixed_waits).count();
    std::printf("hid_flash_bench, %d busy thread(s) on %u core(s): %s\n", load, std::thread::hardware_concurrency(),
                scheduling_text(grant).c_str());
    std::printf("%.3f s for %zu data reports; fixed waits %.3f s; ratio %.4f (target <= 1.005)\n", total_s, reports,
                waits_s, total_s / waits_s);
    print_gap_excess(virtual_board::reports(), timing.per_report);
    hid_exit();
    return 0;
}
