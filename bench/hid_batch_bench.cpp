// Eight virtual boards written at once by tavro-flash --all, with the
// product's real waits: each board's time against its fixed waits, how late
// its data reports came, and the CPU time the update used.

#include "firmware_image.h"
#include "tavro_flash_console.h"
#include "virtual_board.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace {

constexpr int BOARDS = 8;

double cpu_seconds()
{
    // Covers all threads of the process, user and system time together, since the process began. A
    // single figure means little; main() takes the difference of two.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    hid_init();
    // The boards must be attached before the run, for --all to find them. The distinct paths also
    // tell their reports apart afterwards.
    for (int i = 0; i < BOARDS; ++i)
        virtual_board::attach({.path = "board-" + std::to_string(i), .serial_number = "SN" + std::to_string(i)});

    QTemporaryDir dir;
    QByteArray image(MAX_FIRMWARE_SIZE, '\x5A');
    const char vectors[] = {0x00, 0x50, 0x00, 0x20, 0x31, 0x61, 0x00, 0x08};
    std::copy(vectors, vectors + 8, image.begin());
    QFile file(dir.filePath("app.bin"));
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return 1;
    file.close();

    const HidTiming timing;
    const std::size_t reports = MAX_FIRMWARE_SIZE / HID_REPORT_SIZE;
    // The waits of one board, not of eight: the boards are written side by side, so each one's
    // time is held against this same figure. The run gets the same `timing`, or the ratio would
    // compare different waits.
    const double waits_s =
        std::chrono::duration<double>(timing.erase + timing.per_report * reports + timing.settle).count();

    // The console's output stays in memory, apart from the figures printed here; `err` is shown
    // only if the update fails.
    std::ostringstream out;
    std::ostringstream err;
    ConsoleScreen screen(out, err, false);
    const double cpu_before = cpu_seconds();
    const ConsoleRun run = run_tavro_flash({"tavro-flash", "--all", file.fileName()}, screen, timing);
    const double cpu_used = cpu_seconds() - cpu_before;
    // The status alone is not enough: with fewer than eight results the figures below would leave
    // boards out.
    if (run.status != EXIT_ALL_UPDATED || run.results.size() != BOARDS) {
        std::fprintf(stderr, "update failed:\n%s", err.str().c_str());
        return 1;
    }

    double slowest = 0;
    double fastest = 1e9;
    for (const DeviceResult& result : run.results) {
        slowest = std::max(slowest, result.seconds);
        fastest = std::min(fastest, result.seconds);
    }
    std::printf("hid_batch_bench: %d boards, %zu data reports each; fixed waits %.3f s\n", BOARDS, reports, waits_s);
    std::printf("  slowest board %.3f s, ratio %.4f (target <= 1.01); fastest %.3f s, ratio %.4f\n", slowest,
                slowest / waits_s, fastest, fastest / waits_s);

    // Per board: the gaps between its data reports beyond 12 ms.
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> times;
    // Reports of different boards are interleaved in one list. Without grouping by path, a gap
    // could lie between two boards' reports.
    for (const auto& record : virtual_board::reports())
        times[record.path].push_back(record.written_at);
    std::vector<double> excess_us;
    for (const auto& [path, at] : times)
        for (std::size_t i = 2; i < at.size(); ++i)
            excess_us.push_back(
                std::chrono::duration<double, std::micro>(at[i] - at[i - 1] - timing.per_report).count());
    std::sort(excess_us.begin(), excess_us.end());
    double sum = 0;
    for (double us : excess_us)
        sum += us;
    // The smallest excess sorts first, so -200 us there prints a shortest gap of 11.800 ms. The 12
    // in the text and in the sum is timing.per_report in milliseconds and must change with it.
    std::printf("  gaps beyond 12 ms over all boards: mean %.0f us, median %.0f us, p99 %.0f us, max %.0f us, "
                "shortest gap %.3f ms\n",
                sum / excess_us.size(), excess_us[excess_us.size() / 2], excess_us[excess_us.size() * 99 / 100],
                excess_us.back(), 12.0 + excess_us.front() / 1000.0);
    // The share is taken of the slowest board's time: 1 s of CPU time against 20 s prints 5 %.
    std::printf("  CPU time of the whole run: %.2f s (%.0f %% of one core)\n", cpu_used, 100.0 * cpu_used / slowest);
    return 0;
}
