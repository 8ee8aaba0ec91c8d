/*
 * Feeds seeded random replies to the four protocol calls and checks that each reply is either
 * refused with an expected text or accepted as one whole frame. Each round picks a call, builds
 * the reply it awaits, lets the generator damage or replace it, and plays it through a fresh
 * in-memory link. Acceptance is judged by a separate frame builder here, so a mistake in the
 * protocol code cannot hide itself.
 */
#include "c_format.h"
#include "frame_protocol.h"
#include "memory_link.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Differs from every text in the test's known set, so a port failure cannot pass for a protocol
// refusal.
const std::string PORT_FAILURE = "Ошибка порта";

// The size field counts the whole frame: payload plus 3 leading and 2 checksum bytes, low byte
// first. For the payload {0xC0} the size is 6, the bytes 55 06 00 C0 add up to 0x011B, and the
// inverted sum 0xFEE4 is appended as E4 FE.
Bytes reply_frame(const Bytes& payload)
{
    Bytes frame = {0x55, static_cast<std::uint8_t>((payload.size() + 5) & 0xFF),
                   static_cast<std::uint8_t>((payload.size() + 5) >> 8)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    std::uint16_t sum = 0;
    for (std::uint8_t byte : frame)
        sum = static_cast<std::uint16_t>(sum + byte);
    frame.push_back(static_cast<std::uint8_t>(~sum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(~sum >> 8));
    return frame;
}

// Checked here without the protocol code: one whole reply frame, prefix,
// size and checksum right.
bool is_whole_valid_reply(const Bytes& bytes)
{
    // The length test must come first: it keeps the indexing and the range from +3 to -2 inside
    // the buffer. At exactly 5 bytes that range is an empty payload.
    return bytes.size() >= 5 && bytes[0] == 0x55
        && (bytes[1] | (bytes[2] << 8)) == static_cast<int>(bytes.size())
        && reply_frame(Bytes(bytes.begin() + 3, bytes.end() - 2)) == bytes;
}

Bytes write_reply(std::uint16_t address)
{
    return reply_frame({0xC2, 0x80, static_cast<std::uint8_t>(address & 0xFF),
                        static_cast<std::uint8_t>(address >> 8), 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0});
}

class ReplyMaker {
public:
    explicit ReplyMaker(std::uint32_t seed) : random_(seed) {}

    // The distribution includes both ends, hence n - 1. n must be at least 1, since 0 would wrap
    // to the largest size_t.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(below(256)); }
    Bytes bytes(std::size_t count)
    {
        Bytes result(count);
        for (auto& b : result)
            b = byte();
        return result;
    }

    // A good reply (often the awaited one) with a few random mutations, or
    // plain noise.
    Bytes reply(const Bytes& awaited)
    {
        if (below(8) == 0)
            return bytes(below(40));
        Bytes reply = below(2) ? awaited : reply_frame(bytes(below(20)));
        // Index 3 exists even with an empty payload, where it is the checksum's low byte.
        if (below(4) == 0)
            reply[3] = 0xC0;
        const std::size_t mutations = below(4);
        // A cut can leave nothing, and below(0) is not allowed, so the loop stops on an empty
        // reply.
        for (std::size_t i = 0; i < mutations && !reply.empty(); ++i) {
            switch (below(5)) {
            case 0: reply[below(reply.size())] ^= static_cast<std::uint8_t>(1 << below(8)); break;
            case 1: reply.resize(below(reply.size())); break;
            // The + 1 lets the new byte also land after the last one.
            case 2: reply.insert(reply.begin() + below(reply.size() + 1), byte()); break;
            case 3: { const Bytes tail = bytes(below(8)); reply.insert(reply.end(), tail.begin(), tail.end()); break; }
            case 4:  // a random size field, mostly a small one
                if (reply.size() >= 3) {
                    reply[1] = byte();
                    reply[2] = below(4) ? 0 : byte();
                }
                break;
            }
        }
        return reply;
    }

private:
    std::mt19937 random_;
};

TEST(RandomReplies, AreRefusedWithAKnownTextOrAcceptedOnlyWhenWhole)
{
    // The fixed seed repeats the same rounds on each run. Adding or moving a draw changes all the
    // rounds after it.
    ReplyMaker maker(0x5EED);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const auto operation = maker.below(4);
        const auto address = static_cast<std::uint16_t>(maker.below(0x10000));
        const Bytes data = maker.bytes(1 + maker.below(256));
        const Bytes awaited = operation == 2   ? write_reply(address)
                              : operation == 3 ? reply_frame({0xC3, 0, 0, 0, 0})
                                               : reply_frame({0xC0});
        MemoryLink link(maker.reply(awaited));
        if (maker.below(10) == 0)
            link.failure_text = PORT_FAILURE;
        const std::string at = "0x" + hex_lower(address, 4);
        const std::set<std::string> known = {
            "Таймаут чтения ответа", "Неверный префикс ответа", "Неверный размер ответа",
            "Таймаут чтения тела ответа", "Ошибка контрольной суммы ответа",
            "Неверный ответ на пинг", "Неверный ответ на запись по " + at, "Ошибка записи по " + at};

        Bytes payload;
        try {
            switch (operation) {
            case 0: payload = read_frame(link); break;
            case 1: payload = ping(link); break;
            case 2: ask_write(link, address); break;
            case 3: write_chunk(link, address, data); break;
            }
        } catch (const ProtocolError& failure) {
            ASSERT_TRUE(known.count(failure.what())) << failure.what();
            if (failure.kind() == FailureKind::timeout) {
                // A time-out is right only when the input has run out, as with a cut frame or a
                // size field larger than what follows.
                ASSERT_EQ(link.unread(), 0u) << "a time-out while bytes were waiting";
            }
            continue;
        } catch (const std::runtime_error& failure) {
            ASSERT_EQ(failure.what(), PORT_FAILURE);
            continue;
        }

        // Accepted: exactly one whole, valid frame was read, and it is what
        // the command awaits.
        ++accepted;
        // Only the bytes up to the read position are judged, so a random tail after a good frame
        // does not spoil acceptance.
        const Bytes consumed(link.input.begin(), link.input.begin() + link.position);
        ASSERT_TRUE(is_whole_valid_reply(consumed));
        if (operation == 0 || operation == 1) {
            ASSERT_EQ(payload, Bytes(consumed.begin() + 3, consumed.end() - 2));
        }
        if (operation == 1) {
            ASSERT_EQ(consumed[3], 0xC0);
        }
        if (operation >= 2) {
            // A valid frame is not enough for a write: one carrying another address must have been
            // refused.
            ASSERT_EQ(consumed, awaited);
        }
    }
    // The mix must reach the accepting paths too, or it proves little.
    EXPECT_GT(accepted, 1000);
}

}  // namespace
