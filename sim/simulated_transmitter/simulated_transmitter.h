#pragma once

#include "bootloader.h"
#include "serial_link.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

// The i6 transmitter's bootloader (bootloader.h) behind a simulated serial
// line, in simulated time: the port and the clock of one update. Nothing runs
// by itself; time moves only while the worker reads, waits or sleeps, so an
// update with faults takes microseconds and comes out the same every time.
//
// The line carries one byte every BYTE_TIME (10 bits at 115200 baud) each
// way, one byte after the other. The transmitter takes a request once its
// last byte has arrived, serves requests one at a time in the order they
// arrived, and answers each after the reply latency of its command. A partial
// frame that stops arriving for 50 ms is dropped.
//
// A fault plan assigns faults to exchanges: exchange n is the n-th request
// the worker writes, counted from 0, requests sent again included. A fault on
// the reply strikes the reply to the request that exchange completes.
class SimulatedTransmitter final : public SerialClock {
public:
    enum class Fault {
        request_lost,    // lost on the line: the transmitter receives nothing
        request_noise,   // one bit of the request flipped on the line
        reply_lost,      // carried out, and its reply lost
        reply_late,      // busy for `delay`, past the reply time-out, then answered;
                         // requests arriving meanwhile are served after it
        reply_slow,      // answered after `delay`, within the reply time-out
        reply_twice,     // the reply, and the same reply again right behind it
        bad_checksum,    // the reply's checksum is wrong
        bad_prefix,      // the reply starts with 0x54 instead of 0x55
        garbage_before,  // a few bytes that are no reply, then the reply
        garbage_after,   // the reply, then those bytes
        reply_split,     // the first half of the reply, a pause of `delay`, the rest
    };

    struct PlannedFault {
        int exchange;
        Fault fault;
        std::chrono::nanoseconds delay{0};
    };

    // How long the transmitter takes to answer each command.
    struct Latency {
        std::chrono::nanoseconds ping = std::chrono::milliseconds(1);
        std::chrono::nanoseconds write_request = std::chrono::milliseconds(20);  // erases a block
        std::chrono::nanoseconds chunk = std::chrono::milliseconds(2);
    };

    static constexpr std::chrono::nanoseconds BYTE_TIME{86806};

    // Thrown through the worker when an update runs past any bound its
    // retries allow: a simulation has no wall clock to stop it otherwise.
    struct Runaway {};

    explicit SimulatedTransmitter(std::vector<PlannedFault> plan);
    SimulatedTransmitter(std::vector<PlannedFault> plan, Latency latency);

    // The port the worker opens, with its read time-out. The transmitter must
    // outlive it.
    std::unique_ptr<SerialLink> open(std::chrono::milliseconds read_timeout);

    time_point now() override { return now_; }
    void sleep_for(std::chrono::nanoseconds duration) override;
    bool is_real() const override { return false; }

    const std::vector<std::uint8_t>& flash() const { return bootloader_.flash(); }
    const std::vector<Bootloader::Event>& events() const { return bootloader_.events(); }
    // Requests the worker wrote, in order, as it wrote them.
    const std::vector<std::vector<std::uint8_t>>& requests() const { return requests_; }
    // Time since the port was opened.
    std::chrono::nanoseconds elapsed() const { return now_ - time_point{}; }

private:
    class Port;
    struct Arrival {
        time_point at;
        std::uint8_t byte;
    };

    void write(std::vector<std::uint8_t> bytes);
    std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds timeout);
    void discard_input();
    bool wait_for_input(std::chrono::nanoseconds wait);

    std::chrono::nanoseconds latency_of(const std::vector<std::uint8_t>& frame, const PlannedFault* fault) const;
    void serve(const std::vector<std::uint8_t>& frame, time_point arrived, const PlannedFault* fault);
    void send(const std::vector<std::uint8_t>& bytes, time_point at);
    std::vector<std::uint8_t> take_input(std::size_t count);
    void advance_to(time_point at);

    std::map<int, PlannedFault> plan_;
    Latency latency_;
    Bootloader bootloader_;
    std::vector<std::vector<std::uint8_t>> requests_;

    time_point now_{};
    time_point to_device_free_{};    // the worker's side of the line is idle from then on
    time_point last_received_{};     // when the transmitter got its last byte
    time_point busy_until_{};        // the transmitter serves the next request from then on
    time_point to_worker_free_{};    // the transmitter's side of the line is idle from then on
    std::deque<Arrival> input_;      // bytes on their way to the worker, or waiting there
};
