// What one look of the device watcher costs the window thread: the board
// listing (hidapi enumeration by the board's ids, system hidapi) and the
// serial port listing (list_serial_ports, which asks QSerialPortInfo only
// when the system's tty devices changed), each timed over many calls, beside
// QSerialPortInfo::availablePorts itself. Prints the median, the 90th
// percentile and the largest call.

#include "hid_flasher.h"
#include "port_lister.h"

#include <QCoreApplication>
#include <QSerialPortInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void time_calls(const char* what, int calls, const std::function<std::size_t()>& list)
{
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(calls));
    std::size_t found = 0;
    for (int i = 0; i < calls; ++i) {
        const Clock::time_point start = Clock::now();
        found = list();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-32s %5d calls, %zu found: median %8.1f us, p90 %8.1f us, max %8.1f us\n", what, calls, found,
                micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (hid_init() != 0) {
        std::fprintf(stderr, "hid_init failed\n");
        return 1;
    }
    time_calls("list_hid_devices", 2000, [] { return list_hid_devices().size(); });
    time_calls("list_serial_ports", 2000, [] { return list_serial_ports().size(); });
    time_calls("QSerialPortInfo::availablePorts", 50, [] { return QSerialPortInfo::availablePorts().size(); });
    hid_exit();
    return 0;
}
