#pragma once

#include "failure_reason.h"
#include "serial_clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QSerialPort;

// A serial line as the frame protocol needs it. Every failure throws an
// exception whose what() is the port's own text; the link's own failures are
// ReasonedErrors.
class SerialLink {
public:
    virtual ~SerialLink() = default;

    // Returns once the link has taken every byte.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Returns `count` bytes, or fewer only when the read time-out ran out.
    virtual std::vector<std::uint8_t> read(std::size_t count) = 0;
    // Drops whatever was received and not yet read.
    virtual void discard_input() = 0;
    // Whether received bytes wait to be read, waiting up to `wait` for the
    // first one; reads nothing. Bytes still held by the system count as well
    // as those the link has taken in: a reply arriving byte by byte is
    // mostly in the system's buffer when the look is made.
    virtual bool wait_for_input(std::chrono::milliseconds wait) = 0;
    // The clock the link's time-outs run on. The worker's own waits use it
    // too, so that on a simulated line they all run in simulated time.
    virtual SerialClock& clock() { return steady_serial_clock(); }
};

// A QSerialPort in blocking use on the calling thread, which must be the only
// thread that touches it. The time-out bounds each read call as a whole.
class QtSerialLink final : public SerialLink {
public:
    // Opens the port by name; throws with the port's text when it cannot.
    QtSerialLink(const std::string& port_name, std::int32_t baud,
                 std::chrono::milliseconds read_timeout);
    // Closes the port; a failure to close is ignored.
    ~QtSerialLink() override;

    void write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> read(std::size_t count) override;
    void discard_input() override;
    bool wait_for_input(std::chrono::milliseconds wait) override;

private:
    [[noreturn]] void fail(FailureReason otherwise) const;
    bool system_holds_input() const;

    std::unique_ptr<QSerialPort> port_;
    std::chrono::milliseconds read_timeout_;
};

// Opens a link by port name; the worker takes one of these so that tests can
// put their own link behind the real one.
using SerialLinkFactory = std::function<std::unique_ptr<SerialLink>(
    const std::string& port_name, std::int32_t baud, std::chrono::milliseconds read_timeout)>;

std::unique_ptr<SerialLink> open_serial_link(const std::string& port_name, std::int32_t baud,
                                             std::chrono::milliseconds read_timeout);
