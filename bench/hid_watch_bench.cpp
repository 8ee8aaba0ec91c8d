// Station mode with the product's real waits: eight virtual boards plugged in
// one second apart while tavro-flash --watch runs (the console front end as
// a function, a 98304-byte image). For each board: the time from its
// appearance to its first report (the watch's look, the 250 ms it lets a
// board settle, the open), and its update time divided by its fixed waits.

#include "firmware_image.h"
#include "tavro_flash_console.h"
#include "virtual_board.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int BOARDS = 8;
constexpr std::chrono::seconds APART{1};

std::string board_path(int i)
{
    return "board-" + std::to_string(i);
}

double load_average()
{
    // getloadavg returns how many averages it filled in; on failure the result is -1, which no
    // real load can be.
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    hid_init();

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
    const double waits_s =
        std::chrono::duration<double>(timing.erase + timing.per_report * reports + timing.settle).count();

    const double load_before = load_average();
    // Sized before the thread starts, so the thread only fills existing elements and never moves
    // the storage. The main thread reads them after the join.
    std::vector<Clock::time_point> plugged(BOARDS);
    // The first board comes a second late, to give the watch time for its first look. A board
    // already there at that look is not written, and the run would then lack its result.
    const Clock::time_point first_plug = Clock::now() + APART;
    std::thread plugger([&] {
        for (int i = 0; i < BOARDS; ++i) {
            // Each board has its own due time, so delays do not add up: board 3 is due 3 s after
            // the first plug, however late board 2 was.
            std::this_thread::sleep_until(first_plug + i * APART);
            // Taken before attach(), so that no report can precede it and the time attaching takes
            // is counted too.
            plugged[i] = Clock::now();
            virtual_board::attach({.path = board_path(i), .serial_number = "SN" + std::to_string(i)});
        }
    });
    std::ostringstream out;
    std::ostringstream err;
    ConsoleScreen screen(out, err, false);
    // --count equals the number of boards plugged in, which gives the otherwise open-ended watch
    // its end.
    const ConsoleRun run = run_tavro_flash(
        {"tavro-flash", "--watch", "--count", QString::fromStdString(std::to_string(BOARDS)), file.fileName()}, screen, timing);
    // The join comes before any return, as destroying a running std::thread ends the program, and
    // before `plugged` is read.
    plugger.join();
    const double load_after = load_average();
    if (run.status != EXIT_ALL_UPDATED || run.results.size() != BOARDS) {
        std::fprintf(stderr, "watch failed:\n%s", err.str().c_str());
        return 1;
    }

    const auto records = virtual_board::reports();
    std::printf("hid_watch_bench: %d boards plugged in %lld s apart, %zu data reports each; fixed waits %.3f s; "
                "load average %.2f before, %.2f after\n",
                BOARDS, static_cast<long long>(APART.count()), reports, waits_s, load_before, load_after);
    std::printf("  board    appearance to first report    update    ratio\n");
    double worst_ratio = 0;
    double worst_start_ms = 0;
    for (int i = 0; i < BOARDS; ++i) {
        // The list holds the reports of all boards, so the first one with this path is this
        // board's first report.
        const auto first = std::find_if(records.begin(), records.end(),
                                        [&](const auto& record) { return record.path == board_path(i); });
        // Looked up by name, which is the board's path here, so the order of the results does not
        // matter.
        const auto result = std::find_if(run.results.begin(), run.results.end(),
                                         [&](const DeviceResult& r) { return r.name == board_path(i); });
        if (first == records.end() || result == run.results.end())
            return 1;
        // Both times come from the steady clock, so they can be subtracted: plugged in at 3.0 s
        // with a first report at 3.4 s gives 400 ms.
        const double start_ms = std::chrono::duration<double, std::milli>(first->written_at - plugged[i]).count();
        // An update of 20.2 s against fixed waits of 20.0 s gives 1.0100.
        const double ratio = result->seconds / waits_s;
        // The two worst values are kept separately and may belong to different boards.
        worst_ratio = std::max(worst_ratio, ratio);
        worst_start_ms = std::max(worst_start_ms, start_ms);
        std::printf("  %-8s %8.0f ms                   %8.3f s  %.4f\n", board_path(i).c_str(), start_ms,
                    result->seconds, ratio);
    }
    // The 250 ms in the text is BOARD_SETTLE written out. It is part of the printed time, not
    // subtracted from it, and must follow the constant.
    std::printf("  worst: ratio %.4f (target <= 1.01), appearance to first report %.0f ms (250 ms of it the board "
                "settling)\n",
                worst_ratio, worst_start_ms);
    return 0;
}
