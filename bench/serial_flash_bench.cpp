// Timing of a full 59392-byte transmitter update over a pseudo-terminal.
//
// (a) Unpaced: the update through QSerialPort and the virtual transmitter,
//     beside a bare round trip of the same byte counts over a pty pair
//     (plain write/poll/read on both ends): the floor of this path.
// (b) Paced at 115200 baud: the update's time over the wire time of every
//     byte sent both ways.
//
// A plain program, not a test: run build/bench/serial_flash_bench by hand.
//
//   serial_flash_bench [--load N]    (N busy threads beside the updates)

#include "busy_threads.h"
#include "forwarding_link.h"
#include "serial_flasher.h"
#include "virtual_transmitter.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <span>
#include <stdexcept>
#include <stdlib.h>
#include <poll.h>
#include <sched.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t IMAGE_SIZE = 59392;
constexpr int RUNS = 20;

// Request and reply sizes of one update, in line order.
struct Exchange {
    std::size_t request;
    std::size_t reply;
};

std::vector<Exchange> update_exchanges(std::size_t image_size)
{
    std::vector<Exchange> exchanges = {{5, 6}};  // ping
    for (std::size_t block = 0; block < image_size; block += BLOCK_SIZE) {
        exchanges.push_back({17, 19});
        const std::size_t block_end = std::min(block + BLOCK_SIZE, image_size);
        for (std::size_t chunk = block; chunk < block_end; chunk += CHUNK_SIZE)
            exchanges.push_back({11 + std::min(CHUNK_SIZE, block_end - chunk), 10});
    }
    exchanges.push_back({6, 0});  // restart, not answered
    return exchanges;
}

void read_exactly(int fd, std::uint8_t* buffer, std::size_t count)
{
    pollfd watch{fd, POLLIN, 0};
    for (std::size_t got = 0; got < count;) {
        if (poll(&watch, 1, 5000) <= 0)
            throw std::runtime_error("bare round trip stalled");
        const ssize_t n = read(fd, buffer + got, count - got);
        if (n <= 0)
            throw std::runtime_error("bare round trip read failed");
        got += static_cast<std::size_t>(n);
    }
}

void write_all(int fd, const std::uint8_t* bytes, std::size_t count)
{
    if (count > 0 && write(fd, bytes, count) != static_cast<ssize_t>(count))
        throw std::runtime_error("bare round trip write failed");
}

// The same exchanges with nothing but a pty and a peer thread.
Seconds bare_round_trips(const std::vector<Exchange>& exchanges)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);

    std::uint8_t bytes[512] = {};
    const auto start = Clock::now();
    std::thread peer([&] {
        std::uint8_t received[512];
        for (const Exchange& exchange : exchanges) {
            read_exactly(master, received, exchange.request);
            write_all(master, received, exchange.reply);
        }
    });
    std::uint8_t reply[512];
    for (const Exchange& exchange : exchanges) {
        write_all(slave, bytes, exchange.request);
        read_exactly(slave, reply, exchange.reply);
    }
    peer.join();
    const Seconds elapsed = Clock::now() - start;
    close(slave);
    close(master);
    return elapsed;
}

// The real link, timing how long the port takes to open and to close, and
// noting the scheduling policy of the worker's thread at its first write.
class TimedLink : public ForwardingLink {
public:
    TimedLink(const std::string& port_name, Seconds& open_time, Seconds& close_time, int& worker_policy)
        : ForwardingLink(timed_open(port_name, open_time)), close_time_(close_time), worker_policy_(worker_policy)
    {
    }
    void write(std::span<const std::uint8_t> bytes) override
    {
        if (worker_policy_ < 0)
            worker_policy_ = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        inner_->write(bytes);
    }
    ~TimedLink() override
    {
        const auto start = Clock::now();
        inner_.reset();
        close_time_ = Clock::now() - start;
    }

private:
    static std::unique_ptr<SerialLink> timed_open(const std::string& port_name, Seconds& open_time)
    {
        const auto start = Clock::now();
        auto link = open_serial_link(port_name, BAUD, READ_TIMEOUT);
        open_time = Clock::now() - start;
        return link;
    }

    Seconds& close_time_;
    int& worker_policy_;
};

struct UpdateTime {
    Seconds total;
    Seconds open_and_close;
    int worker_policy = -1;
    bool transmitter_realtime = false;
};

const char* policy_name(int policy)
{
    return policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_RR ? "SCHED_RR" : policy == SCHED_OTHER ? "SCHED_OTHER" : "?";
}

UpdateTime timed_update(const std::vector<std::uint8_t>& image, bool pace,
                        SerialTiming timing = {})
{
    // The virtual transmitter stands in for a device with a processor of its
    // own, which no load on this computer slows: where the system allows,
    // its thread runs at a real-time priority above the worker's, so that
    // the figures under load are the worker's own.
    sched_param above_worker{};
    above_worker.sched_priority = 20;
    const bool transmitter_realtime = sched_setscheduler(0, SCHED_FIFO, &above_worker) == 0;
    VirtualTransmitter transmitter({.pace = pace});  // its thread inherits the priority
    const sched_param ordinary{};
    sched_setscheduler(0, SCHED_OTHER, &ordinary);
    ReportQueues queues;
    Seconds open_time{}, close_time{};
    int worker_policy = -1;
    SerialLinkFactory open_link = [&](const std::string& name, std::int32_t, std::chrono::milliseconds) {
        return std::unique_ptr<SerialLink>(std::make_unique<TimedLink>(name, open_time, close_time, worker_policy));
    };
    const auto start = Clock::now();
    std::thread worker(flash_worker, image, transmitter.port_path(), queues.log_queue,
                       queues.progress_queue, queues.done_queue, timing, open_link, StopFlag{});
    worker.join();
    const Seconds elapsed = Clock::now() - start;
    const auto done = queues.done_queue->take();
    if (!done || done->status != DoneReport::Status::ok)
        throw std::runtime_error("update failed: " + (done ? done->error_text : std::string("no report")));
    if (transmitter.flash() != [&] {
            std::vector<std::uint8_t> flash(VirtualTransmitter::FLASH_SIZE, 0xFF);
            std::copy(image.begin(), image.end(), flash.begin() + START_ADDRESS);
            return flash;
        }())
        throw std::runtime_error("flash differs from the image");
    return {elapsed, open_time + close_time, worker_policy, transmitter_realtime};
}

}  // namespace

int main(int argc, char** argv)
{
    const int load = load_option(argc, argv, "serial_flash_bench");
    QCoreApplication application(argc, argv);
    const BusyThreads busy(load);
    std::printf("serial_flash_bench, %d busy thread(s) on %u core(s)\n", load, std::thread::hardware_concurrency());
    std::mt19937 random(1);
    std::vector<std::uint8_t> image(IMAGE_SIZE);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    const auto exchanges = update_exchanges(IMAGE_SIZE);
    std::size_t line_bytes = 0;
    for (const Exchange& exchange : exchanges)
        line_bytes += exchange.request + exchange.reply;

    // The silence awaited before the restart is a fixed wait; the same update
    // without it shows what the rest costs. Unpaced, the pseudo-terminal
    // carries bytes at once, so the worker cannot judge replies by their time.
    const auto faster = [](const UpdateTime& a, const UpdateTime& b) { return a.total < b.total; };
    const SerialTiming unpaced{.byte_time = std::chrono::nanoseconds(0)};
    SerialTiming unpaced_without_final_quiet = unpaced;
    unpaced_without_final_quiet.final_quiet = std::chrono::milliseconds(0);
    UpdateTime update{Seconds::max(), {}};
    UpdateTime without_final_quiet{Seconds::max(), {}};
    Seconds floor = Seconds::max();
    for (int run = 0; run < RUNS; ++run) {
        update = std::min(update, timed_update(image, false, unpaced), faster);
        without_final_quiet = std::min(
            without_final_quiet, timed_update(image, false, unpaced_without_final_quiet), faster);
        floor = std::min(floor, bare_round_trips(exchanges));
    }
    const Seconds exchanging = without_final_quiet.total - without_final_quiet.open_and_close;
    const double count = static_cast<double>(exchanges.size());
    std::printf("(a) unpaced, best of %d, %zu exchanges, %zu bytes on the line\n", RUNS,
                exchanges.size(), line_bytes);
    std::printf("    update          %8.2f ms  %6.1f us/exchange\n", update.total.count() * 1e3,
                update.total.count() * 1e6 / count);
    std::printf("    without the %lld ms quiet before the restart\n",
                static_cast<long long>(FINAL_QUIET.count()));
    std::printf("      update        %8.2f ms  %6.1f us/exchange\n",
                without_final_quiet.total.count() * 1e3,
                without_final_quiet.total.count() * 1e6 / count);
    std::printf("      port open+close %6.2f ms\n", without_final_quiet.open_and_close.count() * 1e3);
    std::printf("      exchanges     %8.2f ms  %6.1f us/exchange\n", exchanging.count() * 1e3,
                exchanging.count() * 1e6 / count);
    std::printf("    bare pty        %8.2f ms  %6.1f us/exchange\n", floor.count() * 1e3,
                floor.count() * 1e6 / count);
    std::printf("    ratio update / bare    %5.2f  (target <= 1.5, without the quiet)\n",
                without_final_quiet.total / floor);
    std::printf("    ratio exchanges / bare %5.2f\n", exchanging / floor);

    const UpdateTime paced_update = timed_update(image, true);
    const Seconds paced = paced_update.total;
    const Seconds wire = static_cast<double>(line_bytes) * VirtualTransmitter::BYTE_TIME;
    std::printf("(b) paced at %d baud, the worker's thread at %s, the virtual transmitter's at %s\n", BAUD,
                policy_name(paced_update.worker_policy), paced_update.transmitter_realtime ? "SCHED_FIFO 20" : "SCHED_OTHER");
    std::printf("    update       %8.1f ms\n", paced.count() * 1e3);
    std::printf("    wire time    %8.1f ms\n", wire.count() * 1e3);
    std::printf("    ratio        %8.3f  (target <= 1.03)\n", paced / wire);
    return 0;
}
