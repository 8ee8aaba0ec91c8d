// The simulated line and transmitter, and the worker against it in
// simulated time.

#include "frame_protocol.h"
#include "simulated_update.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Fault = SimulatedTransmitter::Fault;
using Event = Bootloader::Event;
constexpr auto BYTE = SimulatedTransmitter::BYTE_TIME;

std::string failure_of(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "no failure";
}

TEST(SimulatedTransmitter, AnswersAfterTheLineHasCarriedTheRequestAndTheReplyAndItsLatency)
{
    SimulatedTransmitter transmitter({});
    const auto link = transmitter.open(2000ms);
    ping(*link);
    EXPECT_EQ(transmitter.elapsed(), (5 + 6) * BYTE + SimulatedTransmitter::Latency{}.ping);
}

TEST(SimulatedTransmitter, ServesARequestThatArrivedWhileItWasBusyAfterTheLateReply)
{
    // The write request's reply comes after 3 s; the ping sent meanwhile is
    // answered after it, so a reader past its time-out takes the late reply.
    SimulatedTransmitter transmitter({{0, Fault::reply_late, 3s}});
    const auto link = transmitter.open(2000ms);
    EXPECT_EQ(failure_of([&] { ask_write(*link, 0x1800); }), "Таймаут чтения ответа");
    EXPECT_EQ(failure_of([&] { ping(*link); }), "Неверный ответ на пинг");
    ping(*link);
    EXPECT_GE(transmitter.elapsed(), 3s);
}

TEST(SimulatedTransmitter, DropsAPartialFrameThatStopsArrivingAndTakesTheNextWhole)
{
    SimulatedTransmitter transmitter({});
    const auto link = transmitter.open(2000ms);
    const Bytes partial = {0x0C, 0x00, 0xC3};  // a chunk's first bytes
    link->write(partial);
    transmitter.sleep_for(60ms);
    ping(*link);
    const auto& events = transmitter.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Kind::rejected);
    EXPECT_EQ(events[0].frame, partial);
    EXPECT_EQ(events[1].command, Bootloader::Command::ping);
}

// Three blocks: 4 + 4 + 2 chunks. Exchanges of a fault-free update: 0 ping,
// 1 write request, 2-5 chunks, 6 write request, 7-10 chunks, 11 write
// request, 12-13 chunks, 14 restart.
Bytes small_image()
{
    std::mt19937 random(7);
    Bytes image(2 * BLOCK_SIZE + CHUNK_SIZE + 44);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    return image;
}

TEST(SimulatedUpdate, FaultFreeUpdateTakesTheLineTheTransmitterAndTheQuietBeforeTheRestartOnly)
{
    SimulatedTransmitter transmitter({});
    const Bytes image = small_image();
    EXPECT_EQ(run_simulated_update(image, transmitter).outcome, UpdateOutcome::ok);

    const SimulatedTransmitter::Latency latency;
    // The restart is written, and not waited for.
    const std::size_t line_bytes = (5 + 6) + 3 * ASK_WRITE_LINE_BYTES + 9 * write_chunk_line_bytes(256)
                                   + write_chunk_line_bytes(44);
    EXPECT_EQ(transmitter.elapsed(), static_cast<long>(line_bytes) * BYTE + latency.ping
                                         + 3 * latency.write_request + 10 * latency.chunk + FINAL_QUIET);
}

// Plans that fooled the worker into «Успех» with 256 bytes missing, before
// it judged replies by their time and waited a whole time-out for a second
// answer after a request sent again.
struct Plan {
    const char* name;
    std::vector<SimulatedTransmitter::PlannedFault> faults;
    SimulatedTransmitter::Latency latency{};
};

void PrintTo(const Plan& plan, std::ostream* out)
{
    *out << plan.name;
}

// A transmitter that takes 0.3 s to answer anything.
const SimulatedTransmitter::Latency SLOW{300ms, 300ms, 300ms};

class SimulatedUpdatePlan : public ::testing::TestWithParam<Plan> {};

TEST_P(SimulatedUpdatePlan, EndsWithTheWholeImageAndTheRestart)
{
    SimulatedTransmitter transmitter(GetParam().faults, GetParam().latency);
    const SimulatedUpdate update = run_simulated_update(small_image(), transmitter);
    EXPECT_EQ(update.outcome, UpdateOutcome::ok) << outcome_name(update.outcome) << " " << update.error_text;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatedUpdatePlan,
    ::testing::Values(
        // The second chunk's reply comes twice, the fourth chunk is lost.
        Plan{"reply_twice_then_a_chunk_lost", {{3, Fault::reply_twice}, {5, Fault::request_lost}}},
        // The second chunk's reply comes past the time-out, after its copy
        // went out; the fourth chunk is lost.
        Plan{"late_reply_after_the_copy_went_out_then_a_chunk_lost",
             {{3, Fault::reply_late, 2150ms}, {6, Fault::request_lost}}, SLOW},
        // As above, and the copy is answered 1.5 s after the late reply.
        Plan{"late_reply_then_a_slow_answer_to_the_copy_then_a_chunk_lost",
             {{3, Fault::reply_late, 2150ms}, {4, Fault::reply_slow, 1500ms}, {5, Fault::request_lost}}},
        // Garbage behind the first chunk's reply; a later chunk lost.
        Plan{"garbage_after_a_reply_then_a_chunk_lost",
             {{2, Fault::garbage_after}, {6, Fault::request_lost}}, SLOW}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
