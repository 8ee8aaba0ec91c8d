#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The i6 transmitter's serial bootloader as it understands requests, with no
// line and no time: the transmitter on a pseudo-terminal and the one on a
// simulated line both put it behind their line and feed it what arrives.
//
// Bytes are gathered into frames by the length field. A length outside 5 to
// 267 bytes leaves no way to find the frame's end, so everything gathered is
// dropped; the line drops a partial frame that stops arriving. Every request
// is checked: its checksum and the layout of its command. A request that
// fails a check is recorded as rejected and not answered, as a bootloader
// ignores a damaged frame. A write request below 0x1800 (the bootloader's own
// flash) and a chunk outside the block of the last write request are
// refused: answered with the command byte and status 0x01, and not carried
// out. After the restart request nothing more is answered.
//
// The flash is 64 KB, erased (0xFF) at the start. A write request erases its
// 1024-byte block; a chunk writes its bytes at its address.
class Bootloader {
public:
    enum class Command { ping, write_request, chunk, restart };

    struct Event {
        // lost, hangup, pulled_out and plugged_in come from the line around it;
        // lost is also a request sent while no transmitter is on the line.
        enum class Kind { request, rejected, refused, lost, hangup, pulled_out, plugged_in };
        Kind kind;
        Command command{};                // for requests, refusals and lost requests
        std::uint32_t address = 0;        // for write requests and chunks
        std::vector<std::uint8_t> frame;  // the bytes received, for requests and rejects
    };

    static constexpr std::size_t FLASH_SIZE = 0x10000;

    Bootloader();

    // One received byte; returns the request frame it completes, if any.
    std::optional<std::vector<std::uint8_t>> take_byte(std::uint8_t byte);
    // How many bytes of a frame have been gathered so far.
    std::size_t gathered() const { return pending_.size(); }
    // The partial frame stopped arriving: it is dropped as rejected.
    void drop_partial();

    // Checks and carries out one request frame; returns the reply frame to
    // send, if it is answered.
    std::optional<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& frame);
    // From now on requests are taken in but neither carried out nor answered.
    void fall_silent() { silent_ = true; }
    // Whether requests are still carried out: not after the restart.
    bool answering() const { return !silent_; }
    // A transmitter newly in its bootloader: flash erased, no block
    // announced, answering. What was recorded stays.
    void start_afresh();

    // What the line saw besides requests: a request lost on it, a hang-up.
    void record(Event event) { events_.push_back(std::move(event)); }

    const std::vector<std::uint8_t>& flash() const { return flash_; }
    const std::vector<Event>& events() const { return events_; }

private:
    bool well_formed(Command command, const std::vector<std::uint8_t>& frame) const;
    bool allowed(Command command, const std::vector<std::uint8_t>& frame, std::uint32_t address) const;

    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> flash_;
    std::vector<Event> events_;
    bool silent_ = false;
    std::uint32_t open_block_ = 0;
    bool block_open_ = false;
};

// The command a request's command byte names.
std::optional<Bootloader::Command> command_of(std::uint8_t byte);
// A reply frame: 0x55, size, payload, checksum.
std::vector<std::uint8_t> reply_frame(const std::vector<std::uint8_t>& payload);
// The payload of a reply frame.
std::vector<std::uint8_t> reply_payload(const std::vector<std::uint8_t>& frame);
