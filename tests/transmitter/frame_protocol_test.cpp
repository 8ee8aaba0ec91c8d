/*
 * Checks the sending side of a framed serial protocol byte for byte, with a MemoryLink as the
 * port: it is given the bytes to be read and keeps what is written. Requests are compared with
 * worked frames, read_frame gets valid and broken replies, and the commands built on it get
 * well-formed replies that are not theirs. A frame holds a 16-bit size of the whole frame, the
 * payload and a checksum, both numbers low byte first; replies also start with 0x55, which size
 * and checksum include. Failures are told apart by FailureKind and exact Russian text, so
 * rewording a message breaks these tests.
 */
#include "frame_protocol.h"
#include "memory_link.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Worked frames of the i6 bootloader.
const Bytes PING_REQUEST = {0x05, 0x00, 0xC0, 0x3A, 0xFF};
// The checksum is 0xFFFF minus the sum of the bytes before it: 06 + C1 = 0xC7 gives 0xFF38, sent
// as 38 FF.
const Bytes RESTART_REQUEST = {0x06, 0x00, 0xC1, 0x00, 0x38, 0xFF};
// The address goes low byte first after the command byte, so 0x1800 is 00 18. Size 0x11 counts all
// 17 bytes.
const Bytes WRITE_REQUEST_1800 = {0x11, 0x00, 0xC2, 0x00, 0x18, 0x00, 0x09, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0xFF};
// The address comes back after C2 80, which is how a reply meant for another address can be
// refused.
const Bytes WRITE_REPLY_1800 = {0x55, 0x13, 0x00, 0xC2, 0x80, 0x00, 0x18, 0x00, 0x09, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0xFE};
// After C3 come the address (00 A8), two zero bytes, the data length (01 00) and the data, so a
// chunk frame is 11 bytes longer than its data.
const Bytes CHUNK_5A_AT_A800 = {0x0C, 0x00, 0xC3, 0x00, 0xA8, 0x00, 0x00, 0x01, 0x00, 0x5A, 0x2D, 0xFE};
const Bytes CHUNK_REPLY = {0x55, 0x0A, 0x00, 0xC3, 0x00, 0x00, 0x00, 0x00, 0xDD, 0xFE};
const Bytes SHORTEST_PING_REPLY = {0x55, 0x06, 0x00, 0xC0, 0xE4, 0xFE};
// Size 5 with the right checksum: a valid reply with no payload.
const Bytes EMPTY_REPLY = {0x55, 0x05, 0x00, 0xA5, 0xFF};

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs `operation` and returns the failure it raised.
ProtocolError failure_of(const std::function<void()>& operation)
{
    // An exception of another type is not caught here and ends the calling test as a failure.
    try {
        operation();
    } catch (const ProtocolError& failure) {
        return failure;
    }
    ADD_FAILURE() << "no ProtocolError";
    // ADD_FAILURE does not leave the function, so a placeholder with empty text is returned and
    // the caller's own checks still run.
    return ProtocolError(FailureKind::protocol, "");
}

TEST(MakeChecksum, SubtractsEveryByteFromFFFFModulo65536)
{
    EXPECT_EQ(make_checksum({}), 0xFFFF);
    EXPECT_EQ(make_checksum(Bytes{0x05, 0x00, 0xC0}), 0xFF3A);
    // A full chunk of 0xFF at 0xFF00: 265 bytes summing to 0x100CF.
    Bytes covered = {0x0B, 0x01, 0xC3, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x01};
    // The first nine bytes give 0x1CF and the data 0xFF00. The total 0x100CF wraps to 0x00CF, and
    // 0xFFFF - 0xCF = 0xFF30.
    covered.resize(covered.size() + 256, 0xFF);
    ASSERT_EQ(covered.size(), 265u);
    EXPECT_EQ(make_checksum(covered), 0xFF30);
}

TEST(Requests, AreTheWorkedFrames)
{
    // This link has nothing to read, so a restart that waited for a reply would fail here.
    MemoryLink link;
    restart(link);
    EXPECT_EQ(link.written, RESTART_REQUEST);
    EXPECT_EQ(link.position, 0u) << "restart reads nothing";

    MemoryLink pinged(SHORTEST_PING_REPLY);
    ping(pinged);
    EXPECT_EQ(pinged.written, PING_REQUEST);

    MemoryLink asked(WRITE_REPLY_1800);
    ask_write(asked, 0x1800);
    EXPECT_EQ(asked.written, WRITE_REQUEST_1800);

    MemoryLink chunked(CHUNK_REPLY);
    write_chunk(chunked, 0xA800, Bytes{0x5A});
    EXPECT_EQ(chunked.written, CHUNK_5A_AT_A800);
    EXPECT_EQ(chunked.write_calls, 1) << "a request goes out in one write";
}

TEST(Requests, FullChunkCarriesLength267And256DataBytes)
{
    MemoryLink link(CHUNK_REPLY);
    write_chunk(link, 0xFF00, Bytes(256, 0xFF));
    ASSERT_EQ(link.written.size(), 267u);
    EXPECT_EQ((Bytes{link.written[0], link.written[1]}), (Bytes{0x0B, 0x01}));
    EXPECT_EQ((Bytes{link.written[7], link.written[8]}), (Bytes{0x00, 0x01}));
    EXPECT_EQ((Bytes{link.written[265], link.written[266]}), (Bytes{0x30, 0xFF}));
}

TEST(Requests, RefuseWhatTheFieldsCannotHold)
{
    // A good chunk reply is waiting, so a chunk that wrongly went out would be answered, and the
    // missing exception would show it.
    MemoryLink link(CHUNK_REPLY);
    EXPECT_THROW(ask_write(link, 0x10000), std::out_of_range);
    EXPECT_THROW(write_chunk(link, 0x10000, Bytes{1}), std::out_of_range);
    EXPECT_THROW(write_chunk(link, 0x1800, Bytes{}), std::length_error);
    EXPECT_THROW(write_chunk(link, 0x1800, Bytes(257, 0)), std::length_error);
    // A request adds 4 bytes to its payload: 0xFFFC + 4 = 0x10000, one more than the 16-bit size
    // can hold.
    EXPECT_THROW(write_frame(link, Bytes(0xFFFC, 0)), std::length_error);
    // The limits must be checked before the first write, or the device would be left with part of
    // a refused request.
    EXPECT_TRUE(link.written.empty());
    try {
        ask_write(link, 0x12345);
    } catch (const std::out_of_range& failure) {
        EXPECT_STREQ(failure.what(), "Адрес 0x12345 не помещается в 16 бит");
    }
}

TEST(ReadFrame, ReturnsThePayloadOfAValidReply)
{
    // Two replies back to back show that read_frame takes exactly the bytes its size field gives,
    // and leaves the next frame whole.
    MemoryLink link(concat(CHUNK_REPLY, EMPTY_REPLY));
    EXPECT_EQ(read_frame(link), (Bytes{0xC3, 0, 0, 0, 0}));
    EXPECT_EQ(read_frame(link), Bytes{});
    EXPECT_EQ(link.unread(), 0u);
}

struct BadReply {
    const char* name;
    Bytes bytes;
    const char* text;
    FailureKind kind;
    // Bytes still in the link after the failure, which shows how far read_frame got before giving
    // up.
    std::size_t left_unread;

    // GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
    friend void PrintTo(const BadReply& c, std::ostream* out) { *out << c.name; }
};

class ReadFrameFailure : public ::testing::TestWithParam<BadReply> {};

TEST_P(ReadFrameFailure, EndsWithItsText)
{
    const BadReply& reply = GetParam();
    MemoryLink link(reply.bytes);
    const ProtocolError failure = failure_of([&] { read_frame(link); });
    EXPECT_STREQ(failure.what(), reply.text);
    EXPECT_EQ(failure.kind(), reply.kind);
    EXPECT_EQ(link.unread(), reply.left_unread);
}

// TIMEOUT is for a reply that stops within its three header bytes, BODY_TIMEOUT for one that stops
// after them.
const char* const TIMEOUT = "Таймаут чтения ответа";
const char* const BODY_TIMEOUT = "Таймаут чтения тела ответа";
const char* const PREFIX = "Неверный префикс ответа";
const char* const SIZE = "Неверный размер ответа";
const char* const CHECKSUM = "Ошибка контрольной суммы ответа";

// Sizes 0 to 2 are refused as smaller than the header itself. Sizes 3 and 4 pass that test but
// leave no room for a two-byte checksum, so they end as checksum failures, even when the one byte
// present matches. Prefix and size are judged before the body is read, hence the unread bytes in
// those rows.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadFrameFailure,
    ::testing::Values(
        BadReply{"nothing", {}, TIMEOUT, FailureKind::timeout, 0},
        BadReply{"two_bytes", {0x55, 0x06}, TIMEOUT, FailureKind::timeout, 0},
        BadReply{"prefix_reads_only_the_header", {0x54, 0x06, 0x00, 0xC0, 0xE4, 0xFE}, PREFIX,
                 FailureKind::protocol, 3},
        BadReply{"size_0", {0x55, 0x00, 0x00, 0xFF, 0xFF}, SIZE, FailureKind::protocol, 2},
        BadReply{"size_1", {0x55, 0x01, 0x00}, SIZE, FailureKind::protocol, 0},
        BadReply{"size_2", {0x55, 0x02, 0x00}, SIZE, FailureKind::protocol, 0},
        BadReply{"size_3", {0x55, 0x03, 0x00, 0xA7}, CHECKSUM, FailureKind::protocol, 1},
        // 0xA6 is the low byte of the checksum of 55 04 00.
        BadReply{"size_4", {0x55, 0x04, 0x00, 0xA6}, CHECKSUM, FailureKind::protocol, 0},
        BadReply{"short_body", {0x55, 0x06, 0x00, 0xC0, 0xE4}, BODY_TIMEOUT,
                 FailureKind::timeout, 0},
        BadReply{"checksum_low", {0x55, 0x06, 0x00, 0xC0, 0xE5, 0xFE}, CHECKSUM,
                 FailureKind::protocol, 0},
        BadReply{"checksum_high", {0x55, 0x06, 0x00, 0xC0, 0xE4, 0xFF}, CHECKSUM,
                 FailureKind::protocol, 0},
        BadReply{"payload_changed", {0x55, 0x06, 0x00, 0xC1, 0xE4, 0xFE}, CHECKSUM,
                 FailureKind::protocol, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ping, AcceptsAnyPayloadStartingWithC0)
{
    MemoryLink link(SHORTEST_PING_REPLY);
    EXPECT_EQ(ping(link), Bytes{0xC0});

    // 55 08 00 C0 01 02, checksum 0xFFFF - 0x120 = 0xFEDF
    MemoryLink longer({0x55, 0x08, 0x00, 0xC0, 0x01, 0x02, 0xDF, 0xFE});
    EXPECT_EQ(ping(longer), (Bytes{0xC0, 0x01, 0x02}));
}

// Replies that pass read_frame but are not what the command awaits.
TEST(Commands, RefuseAnyOtherValidReply)
{
    // The write reply with one more zero in its payload, and size and checksum redone (0xFE34
    // becomes 0xFE33), so that only the command's own check of the payload can refuse it.
    const Bytes extra_byte_reply = [] {
        Bytes reply = WRITE_REPLY_1800;
        reply[1] = 0x14;
        reply.insert(reply.end() - 2, 0x00);
        const std::uint16_t sum = make_checksum(std::span(reply).first(reply.size() - 2));
        reply[reply.size() - 2] = sum & 0xFF;
        reply[reply.size() - 1] = sum >> 8;
        return reply;
    }();
    // The text names the address the command was asked for, not the one in the reply, in
    // lower-case hex.
    struct Case {
        Bytes reply;
        std::function<void(SerialLink&)> operation;
        const char* text;
    };
    const auto ping_it = [](SerialLink& link) { ping(link); };
    const auto ask_1800 = [](SerialLink& link) { ask_write(link, 0x1800); };
    const auto chunk_1a00 = [](SerialLink& link) { write_chunk(link, 0x1A00, Bytes{1}); };
    const Case cases[] = {
        {EMPTY_REPLY, ping_it, "Неверный ответ на пинг"},
        {CHUNK_REPLY, ping_it, "Неверный ответ на пинг"},
        {EMPTY_REPLY, ask_1800, "Неверный ответ на запись по 0x1800"},
        {extra_byte_reply, ask_1800, "Неверный ответ на запись по 0x1800"},
        {WRITE_REPLY_1800, [](SerialLink& link) { ask_write(link, 0x1C00); },
         "Неверный ответ на запись по 0x1c00"},
        {EMPTY_REPLY, chunk_1a00, "Ошибка записи по 0x1a00"},
        {SHORTEST_PING_REPLY, chunk_1a00, "Ошибка записи по 0x1a00"},
        {concat({0x55, 0x0B, 0x00}, {0xC3, 0, 0, 0, 0, 0, 0xDC, 0xFE}), chunk_1a00,
         "Ошибка записи по 0x1a00"},
    };
    for (const Case& c : cases) {
        MemoryLink link(c.reply);
        const ProtocolError failure = failure_of([&] { c.operation(link); });
        EXPECT_STREQ(failure.what(), c.text);
        EXPECT_EQ(failure.kind(), FailureKind::protocol);
    }
}

TEST(Commands, SilenceIsAReadTimeout)
{
    // Silence must surface as read_frame's timeout, not as the command's own text for a wrong
    // reply, so that callers can tell the two apart by kind.
    const std::function<void(SerialLink&)> operations[] = {
        [](SerialLink& link) { ping(link); },
        [](SerialLink& link) { ask_write(link, 0x1800); },
        [](SerialLink& link) { write_chunk(link, 0x1800, Bytes(256, 0)); },
    };
    for (const auto& operation : operations) {
        MemoryLink link;
        const ProtocolError failure = failure_of([&] { operation(link); });
        EXPECT_STREQ(failure.what(), TIMEOUT);
        EXPECT_EQ(failure.kind(), FailureKind::timeout);
    }
}

TEST(Commands, PassThePortsOwnFailure)
{
    MemoryLink link;
    // Makes the link fail with this text, as a port with an error of its own would.
    link.failure_text = "Input/output error";
    try {
        ping(link);
        ADD_FAILURE() << "ping passed";
    } catch (const ProtocolError&) {
        // Handlers are tried in order, so a ProtocolError is picked out here before the more
        // general handler below can see it.
        ADD_FAILURE() << "the port's failure was replaced";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Input/output error");
    }
}

}  // namespace
