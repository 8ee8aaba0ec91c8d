/*
 * Turns each bootloader command into a request frame, sends it and, except for the restart, reads
 * one reply and checks it. A command builds its payload, write_frame adds length and checksum, and
 * read_frame strips and verifies the reply's framing. Arguments out of range are refused before
 * anything is sent; a late or wrong reply becomes a ProtocolError of the matching kind. Nothing is
 * remembered between calls, so it is up to the caller to announce a block with ask_write before
 * writing its chunks.
 */
#include "frame_protocol.h"
#include "user_text.h"

#include "c_format.h"
#include "serial_link.h"

#include <algorithm>

namespace {

constexpr std::uint8_t REPLY_PREFIX = 0x55;
constexpr std::size_t REPLY_HEADER_SIZE = 3;
constexpr std::size_t CHECKSUM_SIZE = 2;
// Two bytes of length in front and two of checksum behind.
constexpr std::size_t REQUEST_OVERHEAD = 4;
constexpr std::size_t MAX_CHUNK_DATA = 256;

constexpr std::uint8_t CMD_PING = 0xC0;
constexpr std::uint8_t CMD_RESTART = 0xC1;
constexpr std::uint8_t CMD_WRITE_REQUEST = 0xC2;
constexpr std::uint8_t CMD_WRITE_CHUNK = 0xC3;

// Low byte first: 0x1800 becomes 00 18. Higher bits are dropped silently, so callers check the
// range beforehand.
void append_u16(std::vector<std::uint8_t>& bytes, std::size_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::string address_text(std::uint32_t address)
{
    return "0x" + hex_lower(address, 4);
}

// Without this check 0x11800 would lose its top bits and be sent as 0x1800, a valid but different
// place in the flash.
void check_address(std::uint32_t address)
{
    if (address > 0xFFFF)
        throw std::out_of_range(filled(user_text("FrameProtocol", "Адрес %1 не помещается в 16 бит"), {address_text(address)}));
}

// The payload must match in length and in every byte. failure_text is used for a mismatch only;
// timeouts and framing errors leave read_frame with their own texts.
void expect_reply(SerialLink& port, const std::vector<std::uint8_t>& awaited,
                  const std::string& failure_text)
{
    if (read_frame(port) != awaited)
        throw ProtocolError(FailureKind::protocol, failure_text);
}

}  // namespace

std::uint16_t make_checksum(std::span<const std::uint8_t> bytes)
{
    // The cast after each step keeps the value in 16 bits, wrapping below zero. No bytes at all
    // give 0xFFFF.
    std::uint16_t checksum = 0xFFFF;
    for (std::uint8_t byte : bytes)
        checksum = static_cast<std::uint16_t>(checksum - byte);
    return checksum;
}

void write_frame(SerialLink& port, std::span<const std::uint8_t> payload)
{
    // The length counts itself and the checksum: a ping's one byte gives 5, and the frame 05 00 C0
    // 3A FF, as 0xFFFF - 0x05 - 0xC0 = 0xFF3A.
    const std::size_t length = payload.size() + REQUEST_OVERHEAD;
    if (length > 0xFFFF)
        throw std::length_error(filled(user_text("FrameProtocol", "Слишком длинный кадр: %1 байт"), {std::to_string(length)}));
    std::vector<std::uint8_t> frame;
    frame.reserve(length);
    append_u16(frame, length);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The checksum is computed before the append starts, so it covers the length and the payload
    // but not itself.
    append_u16(frame, make_checksum(frame));
    port.write(frame);
}

std::vector<std::uint8_t> read_frame(SerialLink& port)
{
    // The link reports a timeout by returning fewer bytes than asked for, not by throwing here.
    std::vector<std::uint8_t> frame = port.read(REPLY_HEADER_SIZE);
    if (frame.size() < REPLY_HEADER_SIZE)
        throw ProtocolError(FailureKind::timeout, user_text("FrameProtocol", "Таймаут чтения ответа"));
    if (frame[0] != REPLY_PREFIX)
        throw ProtocolError(FailureKind::protocol, user_text("FrameProtocol", "Неверный префикс ответа"));
    const std::size_t size = frame[1] | (frame[2] << 8);
    // A size below 3 would make the unsigned subtraction below wrap around to a huge count.
    if (size < REPLY_HEADER_SIZE)
        throw ProtocolError(FailureKind::protocol, user_text("FrameProtocol", "Неверный размер ответа"));

    const std::vector<std::uint8_t> body = port.read(size - REPLY_HEADER_SIZE);
    if (body.size() < size - REPLY_HEADER_SIZE)
        throw ProtocolError(FailureKind::timeout, user_text("FrameProtocol", "Таймаут чтения тела ответа"));

    // A body shorter than a checksum is all checksum (and cannot match one).
    const std::size_t payload_size = body.size() - std::min(body.size(), CHECKSUM_SIZE);
    const auto checksum_begin = body.begin() + static_cast<std::ptrdiff_t>(payload_size);
    // The header stays in front for now because the checksum covers it; it is removed once the
    // check has passed.
    frame.insert(frame.end(), body.begin(), checksum_begin);
    std::vector<std::uint8_t> computed;
    append_u16(computed, make_checksum(frame));
    // The form with both ends also compares lengths, so a body of one byte or none fails here.
    if (!std::equal(checksum_begin, body.end(), computed.begin(), computed.end()))
        throw ProtocolError(FailureKind::protocol, user_text("FrameProtocol", "Ошибка контрольной суммы ответа"));

    frame.erase(frame.begin(), frame.begin() + REPLY_HEADER_SIZE);
    return frame;
}

std::vector<std::uint8_t> ping(SerialLink& port)
{
    const std::uint8_t request[] = {CMD_PING};
    write_frame(port, request);
    std::vector<std::uint8_t> reply = read_frame(port);
    // Only the command byte is checked; the rest of the payload goes to the caller as it came.
    if (reply.empty() || reply[0] != CMD_PING)
        throw ProtocolError(FailureKind::protocol, user_text("FrameProtocol", "Неверный ответ на пинг"));
    return reply;
}

void ask_write(SerialLink& port, std::uint32_t block_address)
{
    check_address(block_address);
    // The block address, then two fixed bytes and eight zeros.
    std::vector<std::uint8_t> tail;
    // The tail is kept apart because request and reply share it and differ only in what precedes
    // it.
    append_u16(tail, block_address);
    tail.insert(tail.end(), {0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0});

    std::vector<std::uint8_t> request = {CMD_WRITE_REQUEST};
    request.insert(request.end(), tail.begin(), tail.end());
    write_frame(port, request);

    // The reply is the request with 0x80 put in after the command byte.
    std::vector<std::uint8_t> awaited = {CMD_WRITE_REQUEST, 0x80};
    awaited.insert(awaited.end(), tail.begin(), tail.end());
    expect_reply(port, awaited, filled(user_text("FrameProtocol", "Неверный ответ на запись по %1"), {address_text(block_address)}));
}

void write_chunk(SerialLink& port, std::uint32_t chunk_address,
                 std::span<const std::uint8_t> data)
{
    check_address(chunk_address);
    if (data.empty() || data.size() > MAX_CHUNK_DATA)
        throw std::length_error(
            filled(user_text("FrameProtocol", "Недопустимая длина фрагмента: %1 байт"), {std::to_string(data.size())}));
    std::vector<std::uint8_t> request = {CMD_WRITE_CHUNK};
    append_u16(request, chunk_address);
    // Two zero bytes stand between address and size, so seven bytes precede the data. A full chunk
    // of 256 has the size bytes 00 01.
    append_u16(request, 0);
    append_u16(request, data.size());
    request.insert(request.end(), data.begin(), data.end());
    write_frame(port, request);

    // This reply carries no address, so only waiting for it before the next request ties it to its
    // chunk.
    expect_reply(port, {CMD_WRITE_CHUNK, 0, 0, 0, 0},
                 filled(user_text("FrameProtocol", "Ошибка записи по %1"), {address_text(chunk_address)}));
}

void restart(SerialLink& port)
{
    const std::uint8_t request[] = {CMD_RESTART, 0x00};
    // Returns once the frame is handed to the link; waiting for a reply would only end in a
    // timeout.
    write_frame(port, request);
}
