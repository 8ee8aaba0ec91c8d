#include "forwarding_link.h"
#include "serial_flasher.h"
#include "virtual_transmitter.h"

#include <QSerialPort>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Command = VirtualTransmitter::Command;
using Fault = VirtualTransmitter::Fault;
using Event = VirtualTransmitter::Event;
using namespace std::chrono_literals;

// What one run of the worker left behind, and what its link was asked to do.
struct WorkerRun {
    std::vector<std::string> log;
    std::vector<ProgressReport> progress;
    std::vector<DoneReport> done;
    std::vector<std::string> link_calls;  // "write", "read", "discard"
    bool done_before_close = false;
};

// Puts itself between the worker and the real QSerialPort link, noting the
// calls and whether the DoneReport was already posted when the port closed.
class RecordingLink : public ForwardingLink {
public:
    RecordingLink(std::unique_ptr<SerialLink> inner, WorkerRun& run, DoneQueue& done_queue)
        : ForwardingLink(std::move(inner)), run_(run), done_queue_(done_queue) {}

    ~RecordingLink() override
    {
        std::optional<DoneReport> done = done_queue_.take();
        run_.done_before_close = done.has_value();
        if (done)
            done_queue_.post(*done);
    }

    void write(std::span<const std::uint8_t> bytes) override
    {
        run_.link_calls.push_back("write");
        inner_->write(bytes);
    }
    std::vector<std::uint8_t> read(std::size_t count) override
    {
        run_.link_calls.push_back("read");
        return inner_->read(count);
    }
    void discard_input() override
    {
        run_.link_calls.push_back("discard");
        inner_->discard_input();
    }

private:
    WorkerRun& run_;
    DoneQueue& done_queue_;
};

template <class Item>
std::vector<Item> drain(ReportQueue<Item>& queue)
{
    std::vector<Item> items;
    while (auto item = queue.take())
        items.push_back(std::move(*item));
    return items;
}

Bytes random_image(std::size_t size)
{
    std::mt19937 random(static_cast<std::uint32_t>(size));
    Bytes image(size);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    return image;
}

std::vector<Event> requests_of(const std::vector<Event>& events, Command command)
{
    std::vector<Event> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found), [&](const Event& e) {
        return e.kind == Event::Kind::request && e.command == command;
    });
    return found;
}

long count_of(const std::vector<std::string>& calls, const std::string& call)
{
    return std::count(calls.begin(), calls.end(), call);
}

bool hung_up(const std::vector<Event>& events)
{
    return !events.empty() && events.back().kind == Event::Kind::hangup;
}

const std::string PING_LOG = "Пинг пульта...";
const std::string START_LOG = "Пульт в режиме прошивки. Начинаю запись.\n";
const std::string END_LOG = "Запись завершена. Перезапуск пульта...\n";

// Runs the worker on its own thread, as the window does, through the real
// QSerialPort link, and collects what it posted.
WorkerRun run_worker(Bytes image, const std::string& port_name, SerialTiming timing, StopFlag stop = {})
{
    WorkerRun result;
    ReportQueues queues;
    SerialLinkFactory open_link = [&](const std::string& name, std::int32_t baud,
                                      std::chrono::milliseconds timeout) {
        return std::unique_ptr<SerialLink>(std::make_unique<RecordingLink>(
            open_serial_link(name, baud, timeout), result, *queues.done_queue));
    };
    std::thread worker(flash_worker, std::move(image), port_name, queues.log_queue,
                       queues.progress_queue, queues.done_queue, timing, open_link, std::move(stop));
    worker.join();
    result.log = drain(*queues.log_queue);
    result.progress = drain(*queues.progress_queue);
    result.done = drain(*queues.done_queue);
    return result;
}

class FlashWorker : public ::testing::Test {
protected:
    WorkerRun run(Bytes image, std::string port_name = {}, StopFlag stop = {})
    {
        return run_worker(std::move(image), port_name.empty() ? transmitter.port_path() : port_name,
                          timing, std::move(stop));
    }

    // Short time-outs: the tests meet them only where a reply is meant to fail.
    // The pseudo-terminal carries bytes at once, so no reply can be told by
    // its time.
    SerialTiming timing{.read_timeout = 500ms, .retry_pause = 10ms, .byte_time = 0ns};
    VirtualTransmitter transmitter;
};

struct ImageLayout {
    std::size_t size;
    std::size_t blocks;
    std::size_t chunks;
    std::uint32_t last_block;
    std::uint32_t last_chunk;
    std::size_t last_chunk_size;

    friend void PrintTo(const ImageLayout& c, std::ostream* out) { *out << c.size << " bytes"; }
};

class FlashWorkerImage : public FlashWorker, public ::testing::WithParamInterface<ImageLayout> {};

TEST_P(FlashWorkerImage, WritesEveryByteInBlocksAndChunksThenRestarts)
{
    const ImageLayout layout = GetParam();
    const Bytes image = random_image(layout.size);
    const WorkerRun result = run(image);

    ASSERT_EQ(result.done, std::vector{DoneReport::ok()});
    EXPECT_EQ(result.log, (std::vector{PING_LOG, START_LOG, END_LOG}));
    ASSERT_EQ(result.progress.size(), layout.chunks);
    EXPECT_EQ(result.progress.back(), (ProgressReport{layout.size, layout.size}));

    const Bytes flash = transmitter.flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + START_ADDRESS));
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + START_ADDRESS, [](auto b) { return b == 0xFF; }));

    // The port is closed after the DoneReport, and the line ends with the
    // restart request followed by the hang-up.
    EXPECT_TRUE(result.done_before_close);
    ASSERT_TRUE(transmitter.wait_for(hung_up, 5s));
    const auto events = transmitter.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].command, Command::restart);
    EXPECT_EQ(events[events.size() - 2].kind, Event::Kind::request);

    const auto blocks = requests_of(events, Command::write_request);
    const auto chunks = requests_of(events, Command::chunk);
    ASSERT_EQ(blocks.size(), layout.blocks);
    ASSERT_EQ(chunks.size(), layout.chunks);
    EXPECT_EQ(blocks.back().address, layout.last_block);
    EXPECT_EQ(chunks.back().address, layout.last_chunk);
    EXPECT_EQ(chunks.back().frame.size(), 11 + layout.last_chunk_size);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const Event& e) { return e.kind == Event::Kind::rejected; }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FlashWorkerImage,
                         ::testing::Values(ImageLayout{36864, 36, 144, 0xA400, 0xA700, 256},
                                           ImageLayout{36865, 37, 145, 0xA800, 0xA800, 1},
                                           ImageLayout{40000, 40, 157, 0xB400, 0xB400, 64},
                                           ImageLayout{59392, 58, 232, 0xFC00, 0xFF00, 256}),
                         [](const auto& info) { return std::to_string(info.param.size); });

// A transmitter that answers sooner than a 115200-baud line carries requests
// and replies (the unpaced pseudo-terminal) is told so, and no restart is
// sent; the same transmitter paced is written.
TEST(FlashWorkerLine, AnswersFasterThanTheLineEndTheUpdateSayingSo)
{
    VirtualTransmitter unpaced;
    const WorkerRun refused = run_worker(random_image(2 * BLOCK_SIZE), unpaced.port_path(), {.read_timeout = 500ms});
    ASSERT_EQ(refused.done.size(), 1u);
    EXPECT_TRUE(refused.done[0].error_text.starts_with(
        "Пульт отвечает быстрее, чем линия 115200 бод может передать запрос и ответ"))
        << refused.done[0].error_text;
    EXPECT_EQ(refused.done[0].reason, FailureReason::faster_than_line);
    EXPECT_EQ(refused.log, (std::vector{PING_LOG, START_LOG}));
    ASSERT_TRUE(unpaced.wait_for(hung_up, 5s));
    EXPECT_TRUE(requests_of(unpaced.events(), Command::restart).empty());

    VirtualTransmitter paced({.pace = true});
    const Bytes image = random_image(2 * BLOCK_SIZE);
    const WorkerRun written = run_worker(image, paced.port_path(), {.read_timeout = 500ms});
    EXPECT_EQ(written.done, std::vector{DoneReport::ok()});
    const Bytes flash = paced.flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + START_ADDRESS));
}

TEST_F(FlashWorker, WriteRequestFailingThreeTimesEndsWithTheBlockText)
{
    // The second block's write request: lost, refused, then garbage.
    transmitter.add_fault({Command::write_request, 2, 1, Fault::drop});
    transmitter.add_fault({Command::write_request, 3, 1, Fault::wrong_payload});
    transmitter.add_fault({Command::write_request, 4, 1, Fault::garbage});
    const WorkerRun result = run(random_image(36864));

    EXPECT_EQ(result.done, std::vector{DoneReport::error("Не удалось записать блок по 0x1c00", FailureReason::bad_reply)});
    EXPECT_EQ(result.log, (std::vector{PING_LOG, START_LOG}));
    ASSERT_EQ(result.progress.size(), 4u);
    EXPECT_EQ(result.progress.back(), (ProgressReport{1024, 36864}));
    EXPECT_EQ(count_of(result.link_calls, "discard"), 1 + 3);
    EXPECT_EQ(result.link_calls.back(), "discard");

    ASSERT_TRUE(transmitter.wait_for(hung_up, 5s));
    const auto events = transmitter.events();
    const auto blocks = requests_of(events, Command::write_request);
    ASSERT_EQ(blocks.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(blocks[i].address, 0x1C00u);
    EXPECT_EQ(requests_of(events, Command::chunk).size(), 4u);
    EXPECT_TRUE(requests_of(events, Command::restart).empty());
}

TEST_F(FlashWorker, LostChunkReplySendsTheSameChunkAgainOnly)
{
    transmitter.add_fault({Command::chunk, 3, 1, Fault::drop});
    const Bytes image = random_image(36864);
    const WorkerRun result = run(image);

    ASSERT_EQ(result.done, std::vector{DoneReport::ok()});
    ASSERT_EQ(result.progress.size(), 144u);
    for (std::size_t i = 0; i < result.progress.size(); ++i)
        EXPECT_EQ(result.progress[i].written, 256 * (i + 1));
    EXPECT_EQ(count_of(result.link_calls, "discard"), 1 + 1);

    const auto events = transmitter.events();
    const auto chunks = requests_of(events, Command::chunk);
    ASSERT_EQ(chunks.size(), 145u);
    EXPECT_EQ(chunks[2].address, 0x1A00u);
    EXPECT_EQ(chunks[3].frame, chunks[2].frame);
    EXPECT_EQ(requests_of(events, Command::write_request).size(), 36u);
    const Bytes flash = transmitter.flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + START_ADDRESS));
}

// A fault and the text it must end the update with.
struct FaultCase {
    const char* name;
    Fault fault;
    std::string text;
    FailureReason reason;

    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

std::string case_name(const ::testing::TestParamInfo<FaultCase>& info)
{
    return info.param.name;
}

// Four sends of the chunk at 0x1c00 fail; the last failure's own text ends it.
class FlashWorkerChunkFailure : public FlashWorker, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FlashWorkerChunkFailure, EndsWithTheFourthFailuresText)
{
    const auto& [name, last_fault, text, reason] = GetParam();
    transmitter.add_fault({Command::chunk, 5, 1, Fault::bad_checksum});
    transmitter.add_fault({Command::chunk, 6, 1, Fault::drop});
    transmitter.add_fault({Command::chunk, 7, 1, Fault::bad_prefix});
    transmitter.add_fault({Command::chunk, 8, 1, last_fault});
    const WorkerRun result = run(random_image(36864));

    EXPECT_EQ(result.done, std::vector{DoneReport::error(text, reason)});
    EXPECT_EQ(result.progress.size(), 4u);
    EXPECT_EQ(count_of(result.link_calls, "discard"), 1 + 3);

    ASSERT_TRUE(transmitter.wait_for(hung_up, 5s));
    const auto events = transmitter.events();
    const auto chunks = requests_of(events, Command::chunk);
    ASSERT_EQ(chunks.size(), 8u);
    for (std::size_t i = 4; i < 8; ++i)
        EXPECT_EQ(chunks[i].address, 0x1C00u);
    EXPECT_EQ(requests_of(events, Command::write_request).size(), 2u);
    EXPECT_TRUE(requests_of(events, Command::restart).empty());
}

INSTANTIATE_TEST_SUITE_P(
    LastFault, FlashWorkerChunkFailure,
    ::testing::Values(FaultCase{"wrong_payload", Fault::wrong_payload, "Ошибка записи по 0x1c00",
                                FailureReason::bad_reply},
                      FaultCase{"lost", Fault::drop, "Таймаут чтения ответа", FailureReason::timeout}),
    case_name);

// The ping has no retry: its failure ends the update before any write.
class FlashWorkerPingFailure : public FlashWorker, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FlashWorkerPingFailure, EndsTheUpdate)
{
    const auto& [name, fault, text, reason] = GetParam();
    transmitter.add_fault({Command::ping, 1, 1, fault});
    const WorkerRun result = run(random_image(36864));

    EXPECT_EQ(result.done, std::vector{DoneReport::error(text, reason)});
    EXPECT_EQ(result.log, std::vector{PING_LOG});
    EXPECT_TRUE(result.progress.empty());
    EXPECT_TRUE(result.done_before_close);
    ASSERT_TRUE(transmitter.wait_for(hung_up, 5s));
    EXPECT_EQ(transmitter.events().size(), 2u) << "the ping, then the hang-up";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FlashWorkerPingFailure,
    ::testing::Values(FaultCase{"silent", Fault::silence, "Таймаут чтения ответа", FailureReason::timeout},
                      FaultCase{"wrong_payload", Fault::wrong_payload, "Неверный ответ на пинг",
                                FailureReason::bad_reply},
                      FaultCase{"bad_checksum", Fault::bad_checksum, "Ошибка контрольной суммы ответа",
                                FailureReason::bad_reply}),
    case_name);

TEST_F(FlashWorker, PortThatDoesNotExistPostsOnlyTheDoneReportWithARussianReason)
{
    const WorkerRun result = run(random_image(36864), "/dev/no-such-serial-port");
    EXPECT_EQ(result.done, std::vector{DoneReport::error("Порт не найден", FailureReason::no_device)});
    EXPECT_TRUE(result.log.empty());
    EXPECT_TRUE(result.progress.empty());
    EXPECT_TRUE(result.link_calls.empty());
}

// Faults on the line. Whatever happens there, the update either fails or
// ends with the whole image in the transmitter.

// The flash as it must be after a complete update of `image`.
Bytes flash_holding(const Bytes& image)
{
    Bytes flash(VirtualTransmitter::FLASH_SIZE, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin() + START_ADDRESS);
    return flash;
}

// A complete update: one "ok", every byte in place, progress that only grows
// up to the whole image, the log's three texts, and the restart as the last
// request on the line.
void expect_complete_update(const WorkerRun& result, const Bytes& image,
                            VirtualTransmitter& transmitter)
{
    ASSERT_EQ(result.done, std::vector{DoneReport::ok()});
    EXPECT_EQ(transmitter.flash(), flash_holding(image));
    EXPECT_EQ(result.log, (std::vector{PING_LOG, START_LOG, END_LOG}));
    ASSERT_FALSE(result.progress.empty());
    EXPECT_EQ(result.progress.back(), (ProgressReport{image.size(), image.size()}));
    for (std::size_t i = 1; i < result.progress.size(); ++i)
        EXPECT_LT(result.progress[i - 1].written, result.progress[i].written);
    ASSERT_TRUE(transmitter.wait_for(hung_up, 5s));
    const auto events = transmitter.events();
    const auto last_request = std::find_if(events.rbegin(), events.rend(), [](const Event& e) {
        return e.kind != Event::Kind::hangup;
    });
    ASSERT_NE(last_request, events.rend());
    EXPECT_EQ(last_request->kind, Event::Kind::request);
    EXPECT_EQ(last_request->command, Command::restart);
}

// The transmitter is busy past the reply time-out on one chunk, answers it
// late and then serves the copy sent again meanwhile; a moment later a chunk
// request is lost or damaged on the line. Taking the second answer for the
// lost chunk's would leave 256 bytes unwritten.
struct LateThenLost {
    const char* name;
    int late_chunk;  // the n-th chunk sent (the copy sent again is the next)
    int lost_chunk;
    bool pace;
    Fault lost_as = Fault::lose;

    friend void PrintTo(const LateThenLost& c, std::ostream* out) { *out << c.name; }
};

class FlashWorkerLateThenLost : public ::testing::TestWithParam<LateThenLost> {};

TEST_P(FlashWorkerLateThenLost, CompletesWithTheWholeImage)
{
    const auto& [name, late_chunk, lost_chunk, pace, lost_as] = GetParam();
    VirtualTransmitter transmitter({.pace = pace});
    transmitter.add_fault({Command::chunk, late_chunk, 1, Fault::delay, 700ms});
    transmitter.add_fault({Command::chunk, lost_chunk, 1, lost_as});
    const Bytes image = random_image(4 * BLOCK_SIZE);
    const WorkerRun result = run_worker(
        image, transmitter.port_path(),
        {.read_timeout = 500ms, .retry_pause = 100ms, .byte_time = pace ? BYTE_TIME : 0ns});
    expect_complete_update(result, image, transmitter);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, FlashWorkerLateThenLost,
    ::testing::Values(LateThenLost{"next_chunk_lost", 5, 7, false},
                      LateThenLost{"next_chunk_lost_at_line_speed", 5, 7, true},
                      LateThenLost{"last_chunk_of_block_lost", 5, 9, false},
                      LateThenLost{"last_chunk_of_block_late", 8, 10, true},
                      LateThenLost{"last_chunk_of_image_lost", 15, 17, true},
                      // A damaged request instead of a lost one, as in a soak plan
                      // that fooled the earlier worker.
                      LateThenLost{"next_chunk_noisy", 5, 7, false, Fault::noise}),
    [](const auto& info) { return std::string(info.param.name); });

// One bad reply, or one damaged or lost request, anywhere the worker retries,
// with every byte at line speed both ways.
struct Target {
    const char* name;
    Command command;
    int number;

    friend void PrintTo(const Target& c, std::ostream* out) { *out << c.name; }
};

struct LineFault {
    const char* name;
    Fault fault;
    std::chrono::milliseconds delay{0};

    friend void PrintTo(const LineFault& c, std::ostream* out) { *out << c.name; }
};

class FlashWorkerOneFault
    : public ::testing::TestWithParam<std::tuple<LineFault, Target>> {};

TEST_P(FlashWorkerOneFault, IsAbsorbedByTheRetries)
{
    const auto& [fault, target] = GetParam();
    VirtualTransmitter transmitter({.pace = true});
    transmitter.add_fault({target.command, target.number, 1, fault.fault, fault.delay});
    // Three blocks: 4 + 4 + 1 chunks, the last one of 100 bytes.
    const Bytes image = random_image(2 * BLOCK_SIZE + 100);
    const WorkerRun result = run_worker(image, transmitter.port_path(), {500ms, 100ms});
    expect_complete_update(result, image, transmitter);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FlashWorkerOneFault,
    ::testing::Combine(
        ::testing::Values(LineFault{"bad_prefix", Fault::bad_prefix},
                          LineFault{"bad_checksum", Fault::bad_checksum},
                          LineFault{"wrong_payload", Fault::wrong_payload},
                          LineFault{"garbage", Fault::garbage},
                          LineFault{"garbage_before", Fault::garbage_before},
                          LineFault{"garbage_after", Fault::garbage_after},
                          LineFault{"reply_lost", Fault::drop},
                          LineFault{"reply_late", Fault::delay, 700ms},
                          LineFault{"request_lost", Fault::lose},
                          LineFault{"request_noise", Fault::noise}),
        ::testing::Values(Target{"write_request", Command::write_request, 2},
                          Target{"chunk", Command::chunk, 6},
                          Target{"last_chunk", Command::chunk, 9})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_on_" + std::get<1>(info.param).name;
    });

TEST_F(FlashWorker, InputAfterTheLastAcknowledgementRewritesTheLastBlockBeforeTheRestart)
{
    // Bytes follow the last chunk's reply: it may not have been that chunk's.
    transmitter.add_fault({Command::chunk, 9, 1, Fault::garbage_after});
    const Bytes image = random_image(2 * BLOCK_SIZE + 100);
    const WorkerRun result = run(image);
    expect_complete_update(result, image, transmitter);

    const auto events = transmitter.events();
    const auto blocks = requests_of(events, Command::write_request);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[2].address, 0x2000u);
    EXPECT_EQ(blocks[3].address, 0x2000u);
    EXPECT_EQ(requests_of(events, Command::chunk).size(), 10u);
}

TEST_F(FlashWorker, StrayBytesAfterEveryAcknowledgementFailTheBlockAfterThreePasses)
{
    // Every chunk reply is followed by garbage: each pass of the first block
    // is in doubt, and after three passes the block fails.
    transmitter.add_fault({Command::chunk, 1, 1000, Fault::garbage_after});
    const WorkerRun result = run(random_image(2 * BLOCK_SIZE));
    EXPECT_EQ(result.done, std::vector{DoneReport::error("Не удалось записать блок по 0x1800", FailureReason::bad_reply)});
    ASSERT_TRUE(transmitter.wait_for(hung_up, 5s));
    const auto events = transmitter.events();
    EXPECT_EQ(requests_of(events, Command::write_request).size(), 3u);
    EXPECT_TRUE(requests_of(events, Command::restart).empty());
}

TEST_F(FlashWorker, StopSendsNoFurtherRequestAndClosesThePort)
{
    const WorkerRun result = run(random_image(36864), {}, std::make_shared<std::atomic<bool>>(true));

    EXPECT_EQ(result.done, std::vector{DoneReport::error(STOPPED_TEXT, FailureReason::interrupted)});
    EXPECT_TRUE(result.done_before_close);
    EXPECT_TRUE(result.progress.empty());
    ASSERT_TRUE(transmitter.wait_for(hung_up, 5s));
    EXPECT_TRUE(requests_of(transmitter.events(), Command::write_request).empty());
    EXPECT_TRUE(requests_of(transmitter.events(), Command::restart).empty());
}

}  // namespace
