#include "virtual_transmitter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::size_t MIN_REQUEST = 5;    // length, command byte, checksum
constexpr std::size_t MAX_REQUEST = 267;  // a chunk of 256 data bytes
constexpr std::size_t BLOCK_BYTES = 1024;
constexpr std::uint32_t APPLICATION_START = 0x1800;  // below: the bootloader itself
constexpr std::uint8_t GARBAGE[] = {0x00, 0xFF, 0x13, 0x37, 0xAA};  // no reply at all
constexpr auto PARTIAL_FRAME_LIMIT = std::chrono::milliseconds(50);

std::uint16_t checksum(const std::uint8_t* bytes, std::size_t size)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
    return static_cast<std::uint16_t>(~sum);
}

std::uint32_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | (bytes[offset + 1] << 8);
}

std::vector<std::uint8_t> reply_frame(std::vector<std::uint8_t> payload)
{
    const std::size_t size = payload.size() + 5;
    std::vector<std::uint8_t> frame;
    frame.reserve(size);
    frame.push_back(0x55);
    frame.push_back(static_cast<std::uint8_t>(size & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(size >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
    const std::uint16_t sum = checksum(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    return frame;
}

std::optional<VirtualTransmitter::Command> command_of(std::uint8_t byte)
{
    using Command = VirtualTransmitter::Command;
    switch (byte) {
    case 0xC0: return Command::ping;
    case 0xC1: return Command::restart;
    case 0xC2: return Command::write_request;
    case 0xC3: return Command::chunk;
    }
    return std::nullopt;
}

[[noreturn]] void fail_errno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

VirtualTransmitter::VirtualTransmitter() : VirtualTransmitter(Options{}) {}

VirtualTransmitter::VirtualTransmitter(Options options)
    : options_(options), flash_(FLASH_SIZE, 0xFF)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        fail_errno("posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
        close(master_);
        fail_errno("pseudo-terminal set-up");
    }
    port_path_ = name;

    // Raw line before anyone opens it: no echo of our replies, no line editing.
    hold_idle_slave();
    termios settings{};
    if (idle_slave_ < 0 || tcgetattr(idle_slave_, &settings) != 0) {
        release_idle_slave();
        close(master_);
        fail_errno("pseudo-terminal slave");
    }
    cfmakeraw(&settings);
    tcsetattr(idle_slave_, TCSANOW, &settings);

    thread_ = std::thread([this] { serve(); });
}

VirtualTransmitter::~VirtualTransmitter()
{
    stop_ = true;
    thread_.join();
    release_idle_slave();
    close(master_);
}

void VirtualTransmitter::add_fault(const FaultRule& rule)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(rule);
}

void VirtualTransmitter::pull_out()
{
    {
        std::lock_guard lock(mutex_);
        if (!on_line_)
            return;
        on_line_ = false;
        events_.push_back({Event::Kind::pulled_out, {}, 0, {}});
    }
    changed_.notify_all();
}

void VirtualTransmitter::plug_in()
{
    {
        std::lock_guard lock(mutex_);
        on_line_ = true;
        fresh_ = true;
        std::fill(flash_.begin(), flash_.end(), 0xFF);
        events_.push_back({Event::Kind::plugged_in, {}, 0, {}});
    }
    changed_.notify_all();
}

std::vector<std::uint8_t> VirtualTransmitter::flash() const
{
    std::lock_guard lock(mutex_);
    return flash_;
}

std::vector<VirtualTransmitter::Event> VirtualTransmitter::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

bool VirtualTransmitter::wait_for(const std::function<bool(const std::vector<Event>&)>& done,
                                  std::chrono::milliseconds bound) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return done(events_); });
}

void VirtualTransmitter::record(Event event)
{
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
}

// The master side reports a hang-up (POLLHUP, read fails with EIO) while no
// one holds the slave open. To wait for a program without polling, this
// object holds the slave itself until the program's first bytes arrive; a
// hang-up after that is the program closing the port.
void VirtualTransmitter::serve()
{
#ifdef __linux__
    // Pacing sleeps to byte deadlines; the default 50 us timer slack would
    // stretch every exchange.
    if (options_.pace)
        prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    bool program_present = false;
    std::uint8_t buffer[4096];
    while (!stop_) {
        pollfd watch{master_, POLLIN, 0};
        const int ready = poll(&watch, 1, 10);
        if (next_plug_in_ && Clock::now() >= *next_plug_in_) {
            next_plug_in_.reset();
            plug_in();
        }
        if (ready == 0) {
            if (!pending_.empty() && Clock::now() - last_input_ > PARTIAL_FRAME_LIMIT) {
                record({Event::Kind::rejected, {}, 0, pending_});
                pending_.clear();
            }
            continue;
        }
        const ssize_t count = ready > 0 ? read(master_, buffer, sizeof buffer) : -1;
        if (count > 0) {
            if (!program_present) {
                program_present = true;
                line_bytes_ = 0;
                release_idle_slave();
            }
            line_bytes_ += static_cast<std::size_t>(count);
            last_input_ = Clock::now();
            in_clock_ = std::max(in_clock_, last_input_) + count * BYTE_TIME;
            pending_.insert(pending_.end(), buffer, buffer + count);
            take_requests();
            continue;
        }
        if (program_present) {
            program_present = false;
            pending_.clear();
            record({Event::Kind::hangup, {}, 0, {}});
            hold_idle_slave();
        }
        if (idle_slave_ < 0)  // could not hold the slave: look again shortly
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void VirtualTransmitter::hold_idle_slave()
{
    idle_slave_ = open(port_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void VirtualTransmitter::release_idle_slave()
{
    if (idle_slave_ >= 0)
        close(idle_slave_);
    idle_slave_ = -1;
}

void VirtualTransmitter::take_requests()
{
    while (pending_.size() >= 2) {
        const std::size_t length = u16_at(pending_, 0);
        if (length < MIN_REQUEST || length > MAX_REQUEST) {
            // No way to find the frame's end: drop everything received.
            record({Event::Kind::rejected, {}, 0, pending_});
            pending_.clear();
            return;
        }
        if (pending_.size() < length)
            return;
        std::vector<std::uint8_t> frame(pending_.begin(), pending_.begin() + length);
        pending_.erase(pending_.begin(), pending_.begin() + length);
        if (options_.pace)
            std::this_thread::sleep_until(in_clock_ - static_cast<long>(pending_.size()) * BYTE_TIME);
        handle(frame);
    }
}

void VirtualTransmitter::handle(std::vector<std::uint8_t> frame)
{
    {
        std::unique_lock lock(mutex_);
        if (fresh_) {
            fresh_ = false;
            silent_ = false;
            block_open_ = false;
        }
        if (!on_line_) {
            lock.unlock();
            const std::optional<Command> command = command_of(frame[2]);
            record({Event::Kind::lost, command.value_or(Command::ping), 0, frame});
            return;
        }
    }
    // Faults on the line strike the request as the program sent it.
    std::optional<FaultRule> fault;
    if (const auto sent_as = command_of(frame[2])) {
        fault = fault_for(*sent_as, ++sent_[*sent_as]);
        if (fault && fault->fault == Fault::lose) {
            record({Event::Kind::lost, *sent_as, 0, frame});
            return;
        }
    }
    if (fault && fault->fault == Fault::noise)
        frame[frame.size() / 2] ^= 0x01;

    const std::size_t length = frame.size();
    const bool checksum_ok = u16_at(frame, length - 2) == checksum(frame.data(), length - 2);
    const std::optional<Command> command = command_of(frame[2]);
    if (!checksum_ok || !command || !well_formed(*command, frame)) {
        record({Event::Kind::rejected, {}, 0, frame});
        return;
    }
    const bool addressed = command == Command::write_request || command == Command::chunk;
    const std::uint32_t address = addressed ? u16_at(frame, 3) : 0;
    if (fault && fault->fault == Fault::silence)
        silent_ = true;
    if (!silent_ && !allowed(*command, frame, address)) {
        record({Event::Kind::refused, *command, address, frame});
        send(reply_frame({frame[2], 0x01}));
        return;
    }
    record({Event::Kind::request, *command, address, frame});
    if (silent_)
        return;

    std::vector<std::uint8_t> payload;
    switch (*command) {
    case Command::ping:
        payload = {0xC0};
        break;
    case Command::restart:
        silent_ = true;  // the bootloader has left; the application does not answer
        if (options_.next_after) {
            pull_out();
            next_plug_in_ = Clock::now() + *options_.next_after;
        }
        return;
    case Command::write_request: {
        std::lock_guard lock(mutex_);
        std::fill_n(flash_.begin() + address, BLOCK_BYTES, 0xFF);
        open_block_ = address;
        block_open_ = true;
        payload.assign(frame.begin() + 2, frame.end() - 2);
        payload.insert(payload.begin() + 1, 0x80);
        break;
    }
    case Command::chunk: {
        std::lock_guard lock(mutex_);
        std::copy(frame.begin() + 9, frame.end() - 2, flash_.begin() + address);
        payload = {0xC3, 0, 0, 0, 0};
        break;
    }
    }

    std::vector<std::uint8_t> bytes = reply_frame(payload);
    if (fault) {
        switch (fault->fault) {
        case Fault::drop:
            return;
        case Fault::delay:
            std::this_thread::sleep_for(fault->delay);
            break;
        case Fault::bad_checksum:
            bytes.back() ^= 0xFF;
            break;
        case Fault::bad_prefix:
            bytes[0] = 0x54;
            break;
        case Fault::wrong_payload:
            payload.back() ^= 0x01;
            bytes = reply_frame(payload);
            break;
        case Fault::garbage:
            bytes.assign(std::begin(GARBAGE), std::end(GARBAGE));
            break;
        case Fault::garbage_before:
            bytes.insert(bytes.begin(), std::begin(GARBAGE), std::end(GARBAGE));
            break;
        case Fault::garbage_after:
            bytes.insert(bytes.end(), std::begin(GARBAGE), std::end(GARBAGE));
            break;
        case Fault::lose:
        case Fault::noise:
        case Fault::silence:
            break;
        }
    }
    send(std::move(bytes));
}

// The layout each command must have.
bool VirtualTransmitter::well_formed(Command command, const std::vector<std::uint8_t>& frame) const
{
    const std::size_t length = frame.size();
    switch (command) {
    case Command::ping:
        return length == 5;
    case Command::restart:
        return length == 6 && frame[3] == 0x00;
    case Command::write_request: {
        static const std::uint8_t fixed[] = {0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0};
        return length == 17 && std::equal(std::begin(fixed), std::end(fixed), frame.begin() + 5);
    }
    case Command::chunk:
        return length >= 12 && frame[5] == 0 && frame[6] == 0 && u16_at(frame, 7) >= 1
            && length == 11 + u16_at(frame, 7);
    }
    return false;
}

// Where a write may go: a block of the application area, and a chunk inside
// the block last announced.
bool VirtualTransmitter::allowed(Command command, const std::vector<std::uint8_t>& frame,
                                 std::uint32_t address) const
{
    switch (command) {
    case Command::write_request:
        return address >= APPLICATION_START && address % BLOCK_BYTES == 0;
    case Command::chunk:
        return block_open_ && address >= open_block_
            && address + u16_at(frame, 7) <= open_block_ + BLOCK_BYTES;
    default:
        return true;
    }
}

std::optional<VirtualTransmitter::FaultRule> VirtualTransmitter::fault_for(Command command,
                                                                          int number) const
{
    std::lock_guard lock(mutex_);
    for (const FaultRule& rule : faults_) {
        if (rule.command == command && number >= rule.first && number < rule.first + rule.count)
            return rule;
    }
    return std::nullopt;
}

void VirtualTransmitter::send(std::vector<std::uint8_t> bytes)
{
    // Write errors mean the slave side went away; the next poll notices it.
    line_bytes_ += bytes.size();
    if (!options_.pace) {
        [[maybe_unused]] const ssize_t ignored = write(master_, bytes.data(), bytes.size());
        return;
    }
    auto clock = std::max(out_clock_, Clock::now());
    for (std::uint8_t byte : bytes) {
        clock += BYTE_TIME;
        std::this_thread::sleep_until(clock);
        [[maybe_unused]] const ssize_t ignored = write(master_, &byte, 1);
    }
    out_clock_ = clock;
}
