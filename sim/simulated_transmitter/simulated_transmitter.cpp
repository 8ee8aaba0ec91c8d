/*
 * Carries bytes between the flashing worker and a Bootloader by computing timestamps instead of
 * waiting. A write through the Port plays out the whole exchange at once: each byte gets an
 * arrival time, the bootloader takes it, and a completed frame is served and its reply queued in
 * input_ with arrival times that may lie ahead. The clock now_ stands still meanwhile; reading,
 * waiting and sleeping move it forward, and a queued byte can be read once now_ reaches its time.
 * Each reply byte is stamped later than the one before, so input_ stays sorted, which read and
 * discard_input rely on.
 */
#include "simulated_transmitter.h"

#include <algorithm>
#include <iterator>

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t GARBAGE[] = {0x00, 0xFF, 0x13, 0x37, 0xAA};  // no reply at all
constexpr auto PARTIAL_FRAME_LIMIT = 50ms;
// Far beyond what the retries of a small image allow.
constexpr auto RUNAWAY_TIME = std::chrono::hours(1);
// A second bound beside the time limit: write leaves now_ alone, so a loop that only writes would
// never reach RUNAWAY_TIME.
constexpr std::size_t RUNAWAY_REQUESTS = 100000;

}  // namespace

// The worker's end of the line.
class SimulatedTransmitter::Port final : public SerialLink {
public:
    Port(SimulatedTransmitter& line, std::chrono::milliseconds read_timeout)
        : line_(line), read_timeout_(read_timeout) {}

    void write(std::span<const std::uint8_t> bytes) override { line_.write({bytes.begin(), bytes.end()}); }
    std::vector<std::uint8_t> read(std::size_t count) override { return line_.read(count, read_timeout_); }
    void discard_input() override { line_.discard_input(); }
    bool wait_for_input(std::chrono::milliseconds wait) override { return line_.wait_for_input(wait); }
    // The line is its own clock, so deadlines the worker computes and byte arrival times share one
    // now_.
    SerialClock& clock() override { return line_; }

private:
    SimulatedTransmitter& line_;
    std::chrono::milliseconds read_timeout_;
};

SimulatedTransmitter::SimulatedTransmitter(std::vector<PlannedFault> plan)
    : SimulatedTransmitter(std::move(plan), Latency{})
{
}

SimulatedTransmitter::SimulatedTransmitter(std::vector<PlannedFault> plan, Latency latency)
    : latency_(latency)
{
    // emplace keeps the first entry for a key, so a second fault planned for the same exchange is
    // ignored.
    for (const PlannedFault& fault : plan)
        plan_.emplace(fault.exchange, fault);
}

std::unique_ptr<SerialLink> SimulatedTransmitter::open(std::chrono::milliseconds read_timeout)
{
    return std::make_unique<Port>(*this, read_timeout);
}

void SimulatedTransmitter::sleep_for(std::chrono::nanoseconds duration)
{
    advance_to(now_ + duration);
}

void SimulatedTransmitter::advance_to(time_point at)
{
    // The maximum keeps time from running backwards when the target is a byte that arrived
    // earlier.
    now_ = std::max(now_, at);
    if (elapsed() > RUNAWAY_TIME)
        throw Runaway{};
}

// The request leaves at once if the line is idle, else after what is still
// on it; the transmitter takes each byte as it arrives.
void SimulatedTransmitter::write(std::vector<std::uint8_t> bytes)
{
    // Taken before the push, so the first request is exchange 0.
    const int exchange = static_cast<int>(requests_.size());
    requests_.push_back(bytes);
    if (requests_.size() > RUNAWAY_REQUESTS)
        throw Runaway{};
    const auto planned = plan_.find(exchange);
    const PlannedFault* fault = planned == plan_.end() ? nullptr : &planned->second;

    // Ten bytes on an idle line occupy it for 868,060 ns; a second write at the same now_ starts
    // only after that.
    const time_point start = std::max(now_, to_device_free_);
    to_device_free_ = start + static_cast<long>(bytes.size()) * BYTE_TIME;
    // A lost request still uses its line time, but last_received_ stays as it was because no byte
    // reached the transmitter.
    if (fault && fault->fault == Fault::request_lost) {
        bootloader_.record({Bootloader::Event::Kind::lost, {}, 0, bytes});
        return;
    }
    // Flips the lowest bit of the middle byte, byte 4 of 8. requests_ already holds the unaltered
    // copy.
    if (fault && fault->fault == Fault::request_noise)
        bytes[bytes.size() / 2] ^= 0x01;

    time_point arrived = start;
    for (std::uint8_t byte : bytes) {
        arrived += BYTE_TIME;
        // Checked before the byte is taken, so a byte after a long gap starts a new frame. Bytes
        // of one write are 86,806 ns apart, so only the first of a write can exceed the limit.
        if (bootloader_.gathered() > 0 && arrived - last_received_ > PARTIAL_FRAME_LIMIT)
            bootloader_.drop_partial();
        last_received_ = arrived;
        if (const auto frame = bootloader_.take_byte(byte))
            serve(*frame, arrived, fault);
    }
}

std::chrono::nanoseconds SimulatedTransmitter::latency_of(const std::vector<std::uint8_t>& frame,
                                                         const PlannedFault* fault) const
{
    // The fault's delay replaces the command's latency; it is not added to it.
    if (fault && (fault->fault == Fault::reply_late || fault->fault == Fault::reply_slow))
        return fault->delay;
    switch (frame[2]) {
    case 0xC0: return latency_.ping;
    case 0xC2: return latency_.write_request;
    default: return latency_.chunk;
    }
}

void SimulatedTransmitter::serve(const std::vector<std::uint8_t>& frame, time_point arrived,
                                 const PlannedFault* fault)
{
    // A frame arriving at 3 ms while the transmitter is busy until 5 ms is served from 5 ms.
    const time_point start = std::max(arrived, busy_until_);
    busy_until_ = start;
    // The bootloader acts on the frame here, before any reply fault applies, so a lost reply still
    // leaves the command carried out. Without a reply no latency is charged.
    const std::optional<std::vector<std::uint8_t>> reply = bootloader_.answer(frame);
    if (!reply)
        return;
    busy_until_ = start + latency_of(frame, fault);
    std::vector<std::uint8_t> bytes = *reply;
    if (!fault) {
        send(bytes, busy_until_);
        return;
    }
    switch (fault->fault) {
    case Fault::reply_lost:
        return;
    case Fault::reply_twice:
        // Copies from reply, since a vector must not be given a range of its own elements to
        // insert.
        bytes.insert(bytes.end(), reply->begin(), reply->end());
        break;
    case Fault::bad_checksum:
        bytes.back() ^= 0xFF;
        break;
    case Fault::bad_prefix:
        bytes[0] = 0x54;
        break;
    case Fault::garbage_before:
        bytes.insert(bytes.begin(), std::begin(GARBAGE), std::end(GARBAGE));
        break;
    case Fault::garbage_after:
        bytes.insert(bytes.end(), std::begin(GARBAGE), std::end(GARBAGE));
        break;
    case Fault::reply_split: {
        const auto half = bytes.begin() + static_cast<long>(bytes.size() / 2);
        send({bytes.begin(), half}, busy_until_);
        // Relies on the first send having moved to_worker_free_ to the end of the first half, so
        // the pause counts from there. Nine bytes split into 4 and 5.
        send({half, bytes.end()}, to_worker_free_ + fault->delay);
        return;
    }
    case Fault::request_lost:   // struck the request
    case Fault::request_noise:
    case Fault::reply_late:     // struck the latency
    case Fault::reply_slow:
        break;
    }
    send(bytes, busy_until_);
}

void SimulatedTransmitter::send(const std::vector<std::uint8_t>& bytes, time_point at)
{
    // A byte is stamped with the end of its transmission, so the first one arrives a BYTE_TIME
    // after the line is free and the reply ready.
    time_point arrival = std::max(at, to_worker_free_);
    for (std::uint8_t byte : bytes) {
        arrival += BYTE_TIME;
        input_.push_back({arrival, byte});
    }
    to_worker_free_ = arrival;
}

// Returns `count` bytes once the last of them has arrived, or what arrived
// within the time-out.
std::vector<std::uint8_t> SimulatedTransmitter::read(std::size_t count, std::chrono::milliseconds timeout)
{
    const time_point deadline = now_ + timeout;
    // Because input_ is sorted, the time of byte `count` settles it for all before it. A count of
    // 0 returns empty without moving the clock.
    if (input_.size() >= count && (count == 0 || input_[count - 1].at <= deadline)) {
        if (count > 0)
            advance_to(input_[count - 1].at);
        return take_input(count);
    }
    // A short read costs the full time-out, even if some bytes came early.
    advance_to(deadline);
    const auto arrived = std::find_if(input_.begin(), input_.end(),
                                      [&](const Arrival& a) { return a.at > now_; });
    return take_input(static_cast<std::size_t>(arrived - input_.begin()));
}

// `count` must not exceed input_.size(); both calls in read ensure that.
std::vector<std::uint8_t> SimulatedTransmitter::take_input(std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(input_[i].byte);
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(count));
    return bytes;
}

void SimulatedTransmitter::discard_input()
{
    // Bytes still on their way stay queued, so a late reply survives the discard and turns up in a
    // later read.
    while (!input_.empty() && input_.front().at <= now_)
        input_.pop_front();
}

bool SimulatedTransmitter::wait_for_input(std::chrono::nanoseconds wait)
{
    // Consumes nothing: the clock stops at the first byte's arrival and a following read collects
    // it.
    if (!input_.empty() && input_.front().at <= now_ + wait) {
        advance_to(input_.front().at);
        return true;
    }
    advance_to(now_ + wait);
    return false;
}
