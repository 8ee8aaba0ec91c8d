/*
 * Turns a stream of serial bytes into requests and carries them out on a flash image in memory.
 * The caller feeds take_byte until it returns a frame and passes that to answer, which checks the
 * frame's form, then its address, and only then changes the flash. A write request has to precede
 * its chunks, because it erases and opens the block they must fall into. The partial frame, the
 * open block and the silent state persist between calls without any locking, and the outcome of
 * each request is logged as an event.
 */
#include "bootloader.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::size_t MIN_REQUEST = 5;    // length, command byte, checksum
constexpr std::size_t MAX_REQUEST = 267;  // a chunk of 256 data bytes
constexpr std::size_t BLOCK_BYTES = 1024;
constexpr std::uint32_t APPLICATION_START = 0x1800;  // below: the bootloader itself

// Inverts the 16-bit sum of the bytes, which wraps on overflow. For a ping, 05 00 C0 adds up to
// 0x00C5, giving 0xFF3A, sent as 3A FF.
std::uint16_t checksum(const std::uint8_t* bytes, std::size_t size)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
    return static_cast<std::uint16_t>(~sum);
}

// Reads the low byte first. The caller must make sure that offset + 1 lies inside the frame.
std::uint32_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | (bytes[offset + 1] << 8);
}

}  // namespace

std::optional<Bootloader::Command> command_of(std::uint8_t byte)
{
    using Command = Bootloader::Command;
    switch (byte) {
    case 0xC0: return Command::ping;
    case 0xC1: return Command::restart;
    case 0xC2: return Command::write_request;
    case 0xC3: return Command::chunk;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> reply_frame(const std::vector<std::uint8_t>& payload)
{
    // The size counts the whole frame: marker, two size bytes, payload and two checksum bytes. The
    // payload C0 becomes 55 06 00 C0 E4 FE, where the checksum covers the marker and size too.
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

// Checks nothing, so the frame must have at least the five bytes around the payload.
std::vector<std::uint8_t> reply_payload(const std::vector<std::uint8_t>& frame)
{
    return {frame.begin() + 3, frame.end() - 2};
}

Bootloader::Bootloader() : flash_(FLASH_SIZE, 0xFF) {}

std::optional<std::vector<std::uint8_t>> Bootloader::take_byte(std::uint8_t byte)
{
    pending_.push_back(byte);
    // The length field needs two bytes before it can be read. It counts the whole frame, itself
    // included.
    if (pending_.size() < 2)
        return std::nullopt;
    const std::size_t length = u16_at(pending_, 0);
    if (length < MIN_REQUEST || length > MAX_REQUEST) {
        events_.push_back({Event::Kind::rejected, {}, 0, pending_});
        pending_.clear();
        return std::nullopt;
    }
    if (pending_.size() < length)
        return std::nullopt;
    std::vector<std::uint8_t> frame = pending_;
    pending_.clear();
    return frame;
}

void Bootloader::start_afresh()
{
    std::fill(flash_.begin(), flash_.end(), 0xFF);
    silent_ = false;
    // Closing the block is enough; the old `open_block_` is not consulted until a write request
    // sets it anew.
    block_open_ = false;
}

void Bootloader::drop_partial()
{
    if (pending_.empty())
        return;
    events_.push_back({Event::Kind::rejected, {}, 0, pending_});
    pending_.clear();
}

// Expects a frame from take_byte, whose minimum of 5 bytes makes the reads of the command and
// checksum valid.
std::optional<std::vector<std::uint8_t>> Bootloader::answer(const std::vector<std::uint8_t>& frame)
{
    const std::size_t length = frame.size();
    const bool checksum_ok = u16_at(frame, length - 2) == checksum(frame.data(), length - 2);
    const std::optional<Command> command = command_of(frame[2]);
    // The order matters: the command is dereferenced only once it is known to exist, and the
    // address below is read only from a frame whose layout has been confirmed.
    if (!checksum_ok || !command || !well_formed(*command, frame)) {
        events_.push_back({Event::Kind::rejected, {}, 0, frame});
        return std::nullopt;
    }
    const bool addressed = command == Command::write_request || command == Command::chunk;
    const std::uint32_t address = addressed ? u16_at(frame, 3) : 0;
    // A silent bootloader skips this check, so that whatever well-formed request arrives is logged
    // as a plain request.
    if (!silent_ && !allowed(*command, frame, address)) {
        events_.push_back({Event::Kind::refused, *command, address, frame});
        return reply_frame({frame[2], 0x01});
    }
    events_.push_back({Event::Kind::request, *command, address, frame});
    if (silent_)
        return std::nullopt;

    switch (*command) {
    case Command::ping:
        return reply_frame({0xC0});
    case Command::restart:
        silent_ = true;  // the bootloader has left; the application does not answer
        return std::nullopt;
    case Command::write_request: {
        // Stays inside the flash: the highest block address 16 bits can hold is 0xFC00, whose
        // block ends exactly at 0x10000.
        std::fill_n(flash_.begin() + address, BLOCK_BYTES, 0xFF);
        open_block_ = address;
        block_open_ = true;
        // The reply repeats the request from its command byte up to the checksum, with 0x80 put in
        // after the command byte.
        std::vector<std::uint8_t> payload(frame.begin() + 2, frame.end() - 2);
        payload.insert(payload.begin() + 1, 0x80);
        return reply_frame(payload);
    }
    case Command::chunk:
        // The data lies between the nine leading bytes and the checksum. The block stays open, so
        // chunks may come in any order and overwrite each other.
        std::copy(frame.begin() + 9, frame.end() - 2, flash_.begin() + address);
        return reply_frame({0xC3, 0, 0, 0, 0});
    }
    return std::nullopt;
}

// The layout each command must have.
bool Bootloader::well_formed(Command command, const std::vector<std::uint8_t>& frame) const
{
    const std::size_t length = frame.size();
    switch (command) {
    case Command::ping:
        return length == 5;
    case Command::restart:
        return length == 6 && frame[3] == 0x00;
    case Command::write_request: {
        // These ten bytes fill offsets 5 to 14. With the length of 17 they leave only the address
        // free to vary.
        static const std::uint8_t fixed[] = {0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0};
        return length == 17 && std::equal(std::begin(fixed), std::end(fixed), frame.begin() + 5);
    }
    case Command::chunk:
        // The length is tested first, so that the count at offset 7 exists. A count of 256
        // requires 11 + 256 = 267 bytes.
        return length >= 12 && frame[5] == 0 && frame[6] == 0 && u16_at(frame, 7) >= 1
            && length == 11 + u16_at(frame, 7);
    }
    return false;
}

// Where a write may go: a block of the application area, and a chunk inside
// the block last announced.
bool Bootloader::allowed(Command command, const std::vector<std::uint8_t>& frame,
                         std::uint32_t address) const
{
    switch (command) {
    case Command::write_request:
        // 0x1800 and 0x1C00 pass, while 0x1400 lies too low and 0x1900 is not on a block boundary.
        return address >= APPLICATION_START && address % BLOCK_BYTES == 0;
    case Command::chunk:
        // With block 0x1800 open, 256 bytes at 0x1B00 end at 0x1C00 and fit; at 0x1B01 they are
        // refused. The sums are 32 bits wide, so they do not wrap at the last block.
        return block_open_ && address >= open_block_
            && address + u16_at(frame, 7) <= open_block_ + BLOCK_BYTES;
    default:
        return true;
    }
}
