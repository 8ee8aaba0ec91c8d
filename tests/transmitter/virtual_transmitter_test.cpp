/*
 * Drives the simulated transmitter through the real protocol functions and a real serial link, and
 * checks that it refuses, repeats or withholds replies as the other tests rely on. What the host
 * sees is checked through the text of the exception a command throws; what happened inside is
 * checked through the flash contents and the event list. The bootloader keeps state between
 * commands: a chunk is taken only within the block announced before it, and after a restart
 * nothing is answered until a new transmitter is plugged in.
 */
#include "frame_protocol.h"
#include "serial_link.h"
#include "virtual_transmitter.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Command = VirtualTransmitter::Command;
using Event = VirtualTransmitter::Event;
using namespace std::chrono_literals;

// Turns the outcome into text, so one comparison tells a timeout from a wrong reply and, with "no
// failure", also proves success.
std::string failure_of(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "no failure";
}

class VirtualTransmitterBootloader : public ::testing::Test {
protected:
    VirtualTransmitter transmitter;
    // Declared after the transmitter because it opens that one's port; it is also destroyed first.
    QtSerialLink link{transmitter.port_path(), 115200, 300ms};
};

TEST_F(VirtualTransmitterBootloader, RefusesToEraseItsOwnFlashBelow0x1800)
{
    EXPECT_EQ(failure_of([&] { ask_write(link, 0x1400); }), "Неверный ответ на запись по 0x1400");
    // A fresh flash is all 0xFF already and would look the same after an erase, so the event below
    // is what proves the refusal.
    EXPECT_EQ(transmitter.flash(), Bytes(VirtualTransmitter::FLASH_SIZE, 0xFF));
    const auto events = transmitter.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Kind::refused);
    EXPECT_EQ(events[0].address, 0x1400u);
}

TEST_F(VirtualTransmitterBootloader, RefusesAChunkOutsideTheBlockLastAnnounced)
{
    const Bytes data(256, 0x5A);
    ask_write(link, 0x1800);
    // The block covers 0x1800 to 0x1BFF, so 0x1C00 is the first address past it. The next chunk,
    // 0x1780 to 0x187F, overlaps the block's start and must still be refused as a whole.
    EXPECT_EQ(failure_of([&] { write_chunk(link, 0x1C00, data); }), "Ошибка записи по 0x1c00");
    EXPECT_EQ(failure_of([&] { write_chunk(link, 0x1780, data); }), "Ошибка записи по 0x1780");
    write_chunk(link, 0x1B00, data);  // the block's last chunk is still taken

    const Bytes flash = transmitter.flash();
    EXPECT_EQ(Bytes(flash.begin() + 0x1B00, flash.begin() + 0x1C00), data);
    // Exactly one chunk's worth: the refused ones left no byte behind, not even in the overlap.
    EXPECT_EQ(std::count(flash.begin(), flash.end(), 0x5A), 256);
}

TEST_F(VirtualTransmitterBootloader, ReplySentTwiceComesAsTwoWholeReplies)
{
    transmitter.add_fault({Command::write_request, 1, 1, VirtualTransmitter::Fault::twice});
    ask_write(link, 0x1800);
    // Then the same reply again, whole, and nothing more.
    EXPECT_EQ(read_frame(link), (Bytes{0xC2, 0x80, 0x00, 0x18, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(link.wait_for_input(50ms));
}

TEST_F(VirtualTransmitterBootloader, AnswersNothingAfterTheRestart)
{
    // Shows that it answers before the restart, so the silence afterwards is the restart's doing.
    ping(link);
    restart(link);
    EXPECT_EQ(failure_of([&] { ping(link); }), "Таймаут чтения ответа");
    EXPECT_EQ(failure_of([&] { ask_write(link, 0x1800); }), "Таймаут чтения ответа");
}

// A new transmitter after a restart: silent while none is on the line, then
// a fresh bootloader that answers and has none of the old one's state.
TEST_F(VirtualTransmitterBootloader, ANewTransmitterAnswersOnceItIsPluggedIn)
{
    ask_write(link, 0x1800);
    write_chunk(link, 0x1800, Bytes(256, 0x5A));
    restart(link);
    transmitter.pull_out();
    EXPECT_EQ(failure_of([&] { ping(link); }), "Таймаут чтения ответа");
    transmitter.plug_in();

    ping(link);
    EXPECT_EQ(transmitter.flash(), Bytes(VirtualTransmitter::FLASH_SIZE, 0xFF));
    EXPECT_EQ(failure_of([&] { write_chunk(link, 0x1800, Bytes(256, 0x5A)); }), "Ошибка записи по 0x1800")
        << "no block is announced on the new transmitter";
    const auto events = transmitter.events();
    const auto kind_at = [&](Event::Kind kind) {
        return std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.kind == kind; });
    };
    ASSERT_NE(kind_at(Event::Kind::lost), events.end()) << "the ping with nobody on the line";
    // The iterators point into one vector, so "less than" means that the event came earlier.
    EXPECT_LT(kind_at(Event::Kind::pulled_out), kind_at(Event::Kind::lost));
    EXPECT_LT(kind_at(Event::Kind::lost), kind_at(Event::Kind::plugged_in));
}

TEST(VirtualTransmitterSeries, WithNextAfterEachRestartBringsANewTransmitter)
{
    VirtualTransmitter transmitter({.next_after = 100ms});
    QtSerialLink link{transmitter.port_path(), 115200, 300ms};
    for (int transmitter_number = 1; transmitter_number <= 2; ++transmitter_number) {
        // Waits for no replacement in the first round, which holds at once, and for one in the
        // second. The link stays open throughout.
        ASSERT_TRUE(transmitter.wait_for(
            [&](const std::vector<Event>& events) {
                return std::count_if(events.begin(), events.end(),
                                     [](const Event& e) { return e.kind == Event::Kind::plugged_in; })
                    == transmitter_number - 1;
            },
            10s));
        EXPECT_EQ(failure_of([&] { ping(link); }), "no failure") << "transmitter " << transmitter_number;
        restart(link);
        // This ping is sent before the 100 ms are over and is lost; the replacement arriving
        // during the wait does not answer it.
        EXPECT_EQ(failure_of([&] { ping(link); }), "Таймаут чтения ответа") << "restarted, not yet replaced";
    }
}

}  // namespace
