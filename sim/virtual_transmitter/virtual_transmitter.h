#pragma once

#include "bootloader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The i6 transmitter's serial bootloader (bootloader.h) on a pseudo-terminal.
// The slave side (port_path(), e.g. /dev/pts/5) is opened by the program
// under test like any serial port; a thread of this object answers on the
// master side, one request after the other, in the order they arrived. A
// partial frame that stops arriving for 50 ms is dropped.
//
// One transmitter after another can be served on the same line: pull_out
// takes the transmitter off it (nothing is answered), plug_in puts a new one
// in its bootloader on it (flash erased, no block announced). With
// Options::next_after, each restart request takes the transmitter off the
// line and a new one comes on after that time. Fault rules count the
// requests over all of them.
class VirtualTransmitter {
public:
    using Command = Bootloader::Command;
    using Event = Bootloader::Event;

    enum class Fault {
        lose,            // the request is lost on the line: neither carried out nor answered
        noise,           // one bit of the request is flipped on the line, so it is rejected
        drop,            // the request takes effect, its reply is lost
        delay,           // busy: the reply comes after FaultRule::delay; requests arriving
                         // meanwhile wait and are served after it
        bad_checksum,    // the reply's checksum is wrong
        bad_prefix,      // the reply starts with 0x54 instead of 0x55
        wrong_payload,   // a well-formed reply whose last payload byte is off by one bit
        garbage,         // a few bytes that are no reply at all, instead of the reply
        garbage_before,  // the same bytes, then the reply
        garbage_after,   // the reply, then the same bytes
        silence,         // from this request on nothing is carried out or answered
        twice,           // the reply, then the same reply again
    };

    // Applies `fault` to the requests number first .. first + count - 1
    // (counted from 1) among the requests the program sent with the command
    // byte of `command`, as they leave the program.
    struct FaultRule {
        Command command;
        int first = 1;
        int count = 1;
        Fault fault = Fault::drop;
        std::chrono::milliseconds delay{0};
    };

    struct Options {
        bool pace = false;  // deliver bytes at 115200 baud, 10 bits a byte, both ways
        // After each restart request, when a new transmitter comes on the line.
        std::optional<std::chrono::milliseconds> next_after = std::nullopt;
    };

    static constexpr std::size_t FLASH_SIZE = Bootloader::FLASH_SIZE;
    static constexpr std::chrono::nanoseconds BYTE_TIME{86806};  // 10 bits at 115200 baud

    VirtualTransmitter();
    explicit VirtualTransmitter(Options options);
    ~VirtualTransmitter();
    VirtualTransmitter(const VirtualTransmitter&) = delete;
    VirtualTransmitter& operator=(const VirtualTransmitter&) = delete;

    const std::string& port_path() const { return port_path_; }
    void add_fault(const FaultRule& rule);

    // Takes the transmitter off the line.
    void pull_out();
    // Puts a new transmitter in its bootloader on the line.
    void plug_in();

    std::vector<std::uint8_t> flash() const;
    std::vector<Event> events() const;
    // The bytes that crossed the line both ways since the program on it
    // first spoke: with `pace`, their count times BYTE_TIME is the time the
    // line needed for them.
    std::size_t line_bytes() const { return line_bytes_; }
    // Waits until `done(events)` holds, at most `bound`; returns whether it holds.
    bool wait_for(const std::function<bool(const std::vector<Event>&)>& done,
                  std::chrono::milliseconds bound) const;

private:
    using Clock = std::chrono::steady_clock;

    void serve();
    void hold_idle_slave();
    void release_idle_slave();
    void take_requests(const std::uint8_t* bytes, std::size_t count);
    void handle(std::vector<std::uint8_t> frame);
    std::optional<FaultRule> fault_for(Command command, int number) const;
    void send(std::vector<std::uint8_t> bytes);
    void record(Event event);

    Options options_;
    int master_ = -1;
    int idle_slave_ = -1;  // held while no program has spoken on the line
    std::string port_path_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Bootloader bootloader_;
    std::vector<FaultRule> faults_;
    bool on_line_ = true;

    // Owned by the serving thread.
    Clock::time_point last_input_;
    Clock::time_point in_clock_;   // when the last received byte is on the line
    Clock::time_point out_clock_;  // when the last sent byte is off the line
    std::map<Command, int> sent_;
    std::optional<Clock::time_point> next_plug_in_;

    std::atomic<std::size_t> line_bytes_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
