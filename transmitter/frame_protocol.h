#pragma once

#include "failure_reason.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class SerialLink;

// Request and reply frames of the i6 transmitter's serial bootloader.
//
// Request: length (2 bytes, counts the whole frame), payload, checksum.
// Reply:   0x55, size (2 bytes, counts the whole frame), payload, checksum.
// 16-bit fields are little-endian; the checksum covers everything before it.

// Why a reply was refused: nothing (or not enough) came in time, or what came
// is not the awaited reply.
enum class FailureKind { timeout, protocol };

class ProtocolError : public ReasonedError {
public:
    ProtocolError(FailureKind kind, const std::string& text)
        : ReasonedError(text, kind == FailureKind::timeout ? FailureReason::timeout : FailureReason::bad_reply),
          kind_(kind) {}
    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_;
};

// 0xFFFF minus every byte, modulo 65536.
std::uint16_t make_checksum(std::span<const std::uint8_t> bytes);

// Sends length, payload and checksum in one write.
void write_frame(SerialLink& port, std::span<const std::uint8_t> payload);
// Reads one reply frame and returns its payload.
std::vector<std::uint8_t> read_frame(SerialLink& port);

// The commands. Addresses are 16-bit flash addresses; a larger one fails
// before anything is sent, as does a chunk of other than 1 to 256 bytes.
std::vector<std::uint8_t> ping(SerialLink& port);
void ask_write(SerialLink& port, std::uint32_t block_address);
void write_chunk(SerialLink& port, std::uint32_t chunk_address,
                 std::span<const std::uint8_t> data);
// Sends the restart command; the transmitter does not answer it.
void restart(SerialLink& port);

// Bytes that a command and its awaited reply put on the line, both ways:
// a request frame is its payload and 4 bytes, a reply frame its payload and 5.
inline constexpr std::size_t ASK_WRITE_LINE_BYTES = (4 + 13) + (5 + 14);
constexpr std::size_t write_chunk_line_bytes(std::size_t data_size)
{
    return (4 + 7 + data_size) + (5 + 5);
}
