// Writes a full-size image into the virtual board with the product's real
// waits and prints how much longer the update took than its fixed waits.

#include "firmware_image.h"
#include "hid_flasher.h"
#include "virtual_board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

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
    std::printf("gap between data reports beyond %lld ms: mean %.0f us, median %.0f us, p99 %.0f us, max %.0f us\n",
                static_cast<long long>(wait.count()), sum / excess_us.size(), excess_us[excess_us.size() / 2],
                excess_us[excess_us.size() * 99 / 100], excess_us.back());
}

}  // namespace

int main()
{
    using Clock = std::chrono::steady_clock;
    hid_init();
    virtual_board::attach({.path = "bench-board"});

    const HidTiming timing;
    const std::size_t reports = MAX_FIRMWARE_SIZE / HID_REPORT_SIZE;
    const auto fixed_waits = timing.erase + timing.per_report * reports + timing.settle;  // one look

    ReportQueues queues;
    const Clock::time_point start = Clock::now();
    flash_worker(std::vector<std::uint8_t>(MAX_FIRMWARE_SIZE, 0xA5), "bench-board", queues.log_queue,
                 queues.progress_queue, queues.done_queue, false, timing);
    const std::chrono::duration<double> total = Clock::now() - start;

    const auto done = queues.done_queue->take();
    if (!done || done->status != DoneReport::Status::ok || !virtual_board::bootloader("bench-board").verified()) {
        std::fprintf(stderr, "update failed: %s\n", done ? done->error_text.c_str() : "no completion");
        return 1;
    }
    const double waits_s = std::chrono::duration<double>(fixed_waits).count();
    std::printf("hid_flash_bench: %.3f s for %zu data reports; fixed waits %.3f s; ratio %.4f (target <= 1.005)\n",
                total.count(), reports, waits_s, total.count() / waits_s);
    print_gap_excess(virtual_board::reports(), timing.per_report);
    hid_exit();
    return 0;
}
