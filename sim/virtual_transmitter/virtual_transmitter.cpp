/*
 * Emulates a serial device on the master side of a pseudo-terminal, with one background thread
 * doing the input and output. serve() reads bytes and passes them to take_requests(), which cuts
 * them into frames with the bootloader; handle() then applies the fault rules, gets the reply and
 * gives it to send(). The bootloader, the rules and the on-line flag are shared with callers under
 * mutex_, and changed_ wakes wait_for() after a change. The clocks, the request counts and the
 * planned plug-in time belong to the serving thread and take no lock.
 */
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

constexpr std::uint8_t GARBAGE[] = {0x00, 0xFF, 0x13, 0x37, 0xAA};  // no reply at all
constexpr auto PARTIAL_FRAME_LIMIT = std::chrono::milliseconds(50);

[[noreturn]] void fail_errno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

VirtualTransmitter::VirtualTransmitter() : VirtualTransmitter(Options{}) {}

VirtualTransmitter::VirtualTransmitter(Options options)
    : options_(options)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs it starts.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        fail_errno("posix_openpt");
    char name[128];
    // The slave can be opened only after grantpt and unlockpt, so they come before
    // hold_idle_slave().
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

    // Started last, because serve() uses master_, port_path_ and idle_slave_ at once and without a
    // lock.
    thread_ = std::thread([this] { serve(); });
}

VirtualTransmitter::~VirtualTransmitter()
{
    // The thread sees the flag on its next pass, normally within the 10 ms poll, though a delay
    // fault or a paced reply under way finishes first. The descriptors are closed only after the
    // join, since the thread still uses them until then.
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
        // A second call with no plug_in() between records no event and wakes no one.
        if (!on_line_)
            return;
        on_line_ = false;
        bootloader_.record({Event::Kind::pulled_out, {}, 0, {}});
    }
    changed_.notify_all();
}

void VirtualTransmitter::plug_in()
{
    {
        std::lock_guard lock(mutex_);
        on_line_ = true;
        bootloader_.start_afresh();
        bootloader_.record({Event::Kind::plugged_in, {}, 0, {}});
    }
    changed_.notify_all();
}

std::vector<std::uint8_t> VirtualTransmitter::flash() const
{
    // The result is built while the lock is held, so the caller gets a snapshot that later
    // requests do not change.
    std::lock_guard lock(mutex_);
    return bootloader_.flash();
}

std::vector<VirtualTransmitter::Event> VirtualTransmitter::events() const
{
    std::lock_guard lock(mutex_);
    return bootloader_.events();
}

bool VirtualTransmitter::wait_for(const std::function<bool(const std::vector<Event>&)>& done,
                                  std::chrono::milliseconds bound) const
{
    std::unique_lock lock(mutex_);
    // `done` runs with mutex_ held, so it must look only at the events it is given: calling
    // events() or flash() from it would deadlock.
    return changed_.wait_for(lock, bound, [&] { return done(bootloader_.events()); });
}

// Takes mutex_ itself, so a caller must have released it first.
void VirtualTransmitter::record(Event event)
{
    {
        std::lock_guard lock(mutex_);
        bootloader_.record(std::move(event));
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
        // The 10 ms limit bounds how late a stop, a due plug-in or a stalled partial frame is
        // noticed on a quiet line.
        const int ready = poll(&watch, 1, 10);
        // Done before the read, so bytes read on this pass already meet the new transmitter.
        if (next_plug_in_ && Clock::now() >= *next_plug_in_) {
            next_plug_in_.reset();
            plug_in();
        }
        if (ready == 0) {
            // Only this thread gathers frames, so it may look without the lock.
            if (bootloader_.gathered() > 0 && Clock::now() - last_input_ > PARTIAL_FRAME_LIMIT) {
                {
                    std::lock_guard lock(mutex_);
                    bootloader_.drop_partial();
                }
                changed_.notify_all();
            }
            continue;
        }
        const ssize_t count = ready > 0 ? read(master_, buffer, sizeof buffer) : -1;
        if (count > 0) {
            if (!program_present) {
                program_present = true;
                // Reset when a new program first speaks and not at the hang-up, so the total of
                // the last session can still be read after the port is closed.
                line_bytes_ = 0;
                // While this object held the slave too, the program closing its end would cause no
                // hang-up.
                release_idle_slave();
            }
            line_bytes_ += static_cast<std::size_t>(count);
            last_input_ = Clock::now();
            // Input that comes while earlier bytes are still on the simulated line queues behind
            // them. For example, 11 bytes arriving on an idle line end 11 * 86806 ns, about 955
            // us, after they were read.
            in_clock_ = std::max(in_clock_, last_input_) + count * BYTE_TIME;
            take_requests(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (program_present) {
            program_present = false;
            {
                std::lock_guard lock(mutex_);
                // Otherwise the start of a frame left by this program would be joined to the first
                // bytes of the next one.
                bootloader_.drop_partial();
            }
            record({Event::Kind::hangup, {}, 0, {}});
            hold_idle_slave();
        }
        // With no slave open, poll returns at once with a hang-up, and the loop would spin without
        // this pause.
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
    // Marks the slave as not held, so a second call, such as the destructor's, closes nothing
    // twice.
    idle_slave_ = -1;
}

void VirtualTransmitter::take_requests(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t taken = 0;
    while (taken < count) {
        std::optional<std::vector<std::uint8_t>> frame;
        {
            std::lock_guard lock(mutex_);
            // Stops at the end of a frame and leaves the other bytes for the next round, because
            // handle() needs the lock released and requests are answered in order. An unfinished
            // frame stays gathered in the bootloader until the next read.
            while (taken < count && !frame)
                frame = bootloader_.take_byte(bytes[taken++]);
        }
        changed_.notify_all();
        if (!frame)
            return;
        // The frame is whole once its last byte is off the line.
        if (options_.pace)
            std::this_thread::sleep_until(in_clock_ - static_cast<long>(count - taken) * BYTE_TIME);
        handle(std::move(*frame));
    }
}

void VirtualTransmitter::handle(std::vector<std::uint8_t> frame)
{
    {
        std::unique_lock lock(mutex_);
        if (!on_line_) {
            lock.unlock();
            // An unknown command byte is recorded as a ping, as the event must carry some command.
            // This path returns before the count below, so such a request uses up no number of a
            // fault rule.
            const std::optional<Command> command = command_of(frame[2]);
            record({Event::Kind::lost, command.value_or(Command::ping), 0, frame});
            return;
        }
    }
    // Faults on the line strike the request as the program sent it.
    std::optional<FaultRule> fault;
    // Counted by the command byte as sent, before noise can alter it. The map starts each command
    // at 0, so its first request is number 1.
    if (const auto sent_as = command_of(frame[2])) {
        fault = fault_for(*sent_as, ++sent_[*sent_as]);
        if (fault && fault->fault == Fault::lose) {
            record({Event::Kind::lost, *sent_as, 0, frame});
            return;
        }
    }
    if (fault && fault->fault == Fault::noise)
        frame[frame.size() / 2] ^= 0x01;

    std::optional<std::vector<std::uint8_t>> reply;
    bool carried_out = false;
    bool restarted = false;
    {
        std::lock_guard lock(mutex_);
        // Comes before answer(), so the request that triggers the silence is itself left
        // unanswered.
        if (fault && fault->fault == Fault::silence)
            bootloader_.fall_silent();
        const bool answering = bootloader_.answering();
        reply = bootloader_.answer(frame);
        // The last event is the one for this frame, because the lock keeps pull_out() and
        // plug_in() from recording in between. The reference is used only under the lock; later
        // code relies on the two flags.
        const Event& taken = bootloader_.events().back();
        carried_out = answering && taken.kind == Event::Kind::request;
        restarted = carried_out && taken.command == Command::restart;
    }
    changed_.notify_all();
    // The reply was already taken above, so it still goes out after the transmitter has left the
    // line.
    if (restarted && options_.next_after) {
        pull_out();
        next_plug_in_ = Clock::now() + *options_.next_after;
    }
    if (!reply)
        return;

    // A refusal is answered as it is; the faults strike replies to requests
    // carried out.
    std::vector<std::uint8_t> bytes = std::move(*reply);
    if (fault && carried_out) {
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
        // The frame is built anew around the altered payload, so only a check of the content can
        // tell it from a right reply.
        case Fault::wrong_payload: {
            std::vector<std::uint8_t> payload = reply_payload(bytes);
            payload.back() ^= 0x01;
            bytes = reply_frame(payload);
            break;
        }
        case Fault::garbage:
            bytes.assign(std::begin(GARBAGE), std::end(GARBAGE));
            break;
        case Fault::garbage_before:
            bytes.insert(bytes.begin(), std::begin(GARBAGE), std::end(GARBAGE));
            break;
        case Fault::garbage_after:
            bytes.insert(bytes.end(), std::begin(GARBAGE), std::end(GARBAGE));
            break;
        // These three took effect before the reply was made, so nothing is left to do to it.
        case Fault::lose:
        case Fault::noise:
        case Fault::silence:
            break;
        case Fault::twice: {
            // insert() must not be given a range of the same vector, hence the copy.
            const std::vector<std::uint8_t> copy = bytes;
            bytes.insert(bytes.end(), copy.begin(), copy.end());
            break;
        }
        }
    }
    send(std::move(bytes));
}

std::optional<VirtualTransmitter::FaultRule> VirtualTransmitter::fault_for(Command command,
                                                                          int number) const
{
    std::lock_guard lock(mutex_);
    for (const FaultRule& rule : faults_) {
        // The first matching rule in the order they were added wins. With first 5 and count 2 it
        // covers requests 5 and 6.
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
    // Continues from the end of the previous reply if that is still in the future. Each byte has a
    // deadline summed from this start, so one late wake-up does not push back the bytes after it.
    auto clock = std::max(out_clock_, Clock::now());
    for (std::uint8_t byte : bytes) {
        clock += BYTE_TIME;
        std::this_thread::sleep_until(clock);
        [[maybe_unused]] const ssize_t ignored = write(master_, &byte, 1);
    }
    out_clock_ = clock;
}
