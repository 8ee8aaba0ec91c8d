/*
 * Runs flash_worker on its own thread against a simulated board and checks what both sides saw:
 * the reports the board received and the log, progress and done messages the worker posted. The
 * flash helper starts one run, splits the messages by whether they came before or after the device
 * was closed, and returns them as an Outcome. A board has to be attached before a run that should
 * succeed. Other tests cover the search for a board still in its bootloader and the device
 * listing.
 */
#include "firmware_image.h"
#include "hid_flasher.h"
#include "virtual_board.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <random>

using namespace std::chrono_literals;

namespace {

const std::string BOARD_PATH = "virtual-board-0";
constexpr HidTiming SHORT_WAITS{1ms, 1ms, 1ms, 1ms};

const std::string SHORT_HINT = "Если плата не запустилась: отпустите кнопку обновления и переподключите питание.";
const std::string LONG_HINT = "Если плата не запустилась: отпустите кнопку обновления и переподключите питание.\n"
                              "Также проверьте совместимость прошивки (смещение 0x08006000).\n";
// The worker logs these in this order, so a run that breaks off has logged a leading part of them.
const std::vector<std::string> STEP_TEXTS = {"Подключено. Подготовка к записи", "Стирание памяти",
                                             "Запись прошивки", "Проверка и перезапуск"};

// The size seeds the generator, so a given size yields the same bytes in repeated runs and a
// failure can be reproduced.
std::vector<std::uint8_t> random_image(std::size_t size)
{
    std::mt19937 generator(static_cast<unsigned>(size));
    std::vector<std::uint8_t> image(size);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(generator());
    return image;
}

template <class Item>
void drain(ReportQueue<Item>& queue, std::vector<Item>& into)
{
    while (auto item = queue.take())
        into.push_back(std::move(*item));
}

// What one worker run posted, split at the moment it closed the device.
struct Outcome {
    std::vector<std::string> log;
    std::vector<ProgressReport> progress;
    std::vector<DoneReport> done;  // posted by the time the device was closed, or by the end
    int closes = 0;
    bool posted_after_close = false;
};

class HidFlasherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(hid_init(), 0); }
    // The simulated board keeps its state outside the fixture, so attached boards and recorded
    // reports would otherwise carry over into the next test.
    void SetUp() override { virtual_board::reset(); }
    void TearDown() override { virtual_board::reset(); }

    static void attach_board(virtual_board::AfterImage after = virtual_board::AfterImage::start_application,
                             std::string application_product = virtual_board::APPLICATION_PRODUCT)
    {
        virtual_board::attach({.path = BOARD_PATH, .after_image = after,
                               .application_product = std::move(application_product)});
    }

    static Outcome flash(std::vector<std::uint8_t> image, const std::string& path = BOARD_PATH,
                         bool verbose = false, BootloaderLook look = {}, StopFlag stop = {})
    {
        ReportQueues queues;
        Outcome outcome;
        // The callback runs while the worker closes the device and takes what was posted up to
        // then. It holds references to locals of this function, which is why the worker has to be
        // finished before flash returns.
        virtual_board::on_close([&] {
            ++outcome.closes;
            drain(*queues.log_queue, outcome.log);
            drain(*queues.progress_queue, outcome.progress);
            drain(*queues.done_queue, outcome.done);
        });
        auto worker = std::async(std::launch::async, flash_worker, std::move(image), path, queues.log_queue,
                                 queues.progress_queue, queues.done_queue, verbose, SHORT_WAITS, std::move(look),
                                 std::move(stop), SchedulingNotice{});
        EXPECT_EQ(worker.wait_for(60s), std::future_status::ready) << "worker did not finish";
        // get() waits for the worker's end and passes on an exception it threw. After it, outcome
        // can be read here without racing the callback.
        worker.get();

        Outcome after;
        drain(*queues.log_queue, after.log);
        drain(*queues.progress_queue, after.progress);
        drain(*queues.done_queue, after.done);
        // Without a close the callback did not run, so what is drained now is the whole outcome.
        // After a close, anything found here was posted too late.
        if (outcome.closes == 0) {
            outcome.log = after.log;
            outcome.progress = after.progress;
            outcome.done = after.done;
        } else {
            outcome.posted_after_close = !after.log.empty() || !after.progress.empty() || !after.done.empty();
        }
        return outcome;
    }

    // One DoneReport, posted before the device was closed, and nothing after.
    static void expect_done_then_closed(const Outcome& outcome)
    {
        // A failed ASSERT returns from this helper alone, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE before they use done.front(), which needs a report to be there.
        EXPECT_EQ(outcome.closes, 1);
        EXPECT_FALSE(outcome.posted_after_close);
        ASSERT_EQ(outcome.done.size(), 1u);
        EXPECT_EQ(virtual_board::open_handle_count(), 0);
    }
};

// data_reports is the image size divided by 64 and rounded up: 98304 gives 1536, 65 gives 2 and 0
// gives 0. The last progress counts image bytes without the zero fill, so it is 65 and not 128.
struct TransferCase {
    std::size_t image_size;
    std::array<std::uint8_t, 4> header_length;  // little-endian, as the board reads it
    std::size_t data_reports;
    ProgressReport last_progress;
};

void PrintTo(const TransferCase& c, std::ostream* os)
{
    *os << c.image_size << " bytes";
}

class HidTransferTest : public HidFlasherTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(HidTransferTest, BoardReceivesAndVerifiesTheImage)
{
    const TransferCase& c = GetParam();
    const auto image = random_image(c.image_size);
    attach_board();

    const Outcome outcome = flash(image);

    ASSERT_NO_FATAL_FAILURE(expect_done_then_closed(outcome));
    EXPECT_EQ(outcome.done.front(), DoneReport::ok());
    EXPECT_EQ(outcome.log, STEP_TEXTS);
    ASSERT_EQ(outcome.progress.size(), c.data_reports + 1);
    EXPECT_EQ(outcome.progress.front(), (ProgressReport{0, c.image_size}));
    EXPECT_EQ(outcome.progress.back(), c.last_progress);

    const auto reports = virtual_board::reports();
    ASSERT_EQ(reports.size(), c.data_reports + 1);
    // A report is 65 bytes: the ID 0, which HIDAPI wants in front, and 64 bytes of payload.
    for (const auto& report : reports) {
        ASSERT_EQ(report.buffer.size(), 65u);
        EXPECT_EQ(report.buffer[0], 0) << "report ID";
    }
    // The header holds the length in bytes 1 to 4 and the checksum in bytes 5 to 8, both lowest
    // byte first, and zeros after that. The checksum covers the image without the fill.
    const auto& header = reports.front().buffer;
    EXPECT_TRUE(std::equal(c.header_length.begin(), c.header_length.end(), header.begin() + 1));
    const std::uint32_t crc = crc32(CRC32_INIT, image);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(header[5 + i], static_cast<std::uint8_t>(crc >> (8 * i)));
    EXPECT_TRUE(std::all_of(header.begin() + 9, header.end(), [](std::uint8_t b) { return b == 0; }));

    const virtual_board::Bootloader board = virtual_board::bootloader(BOARD_PATH);
    EXPECT_TRUE(board.verified());
    EXPECT_EQ(board.image(), image);
    // The board takes in whole reports, so its raw data is the image filled with zeros to a
    // multiple of 64: 128 bytes for an image of 65.
    auto zero_filled = image;
    zero_filled.resize(c.data_reports * 64, 0);
    EXPECT_EQ(board.data(), zero_filled);
}

INSTANTIATE_TEST_SUITE_P(ImageSizes, HidTransferTest,
                         ::testing::Values(TransferCase{98304, {0x00, 0x80, 0x01, 0x00}, 1536, {98304, 98304}},
                                           TransferCase{65, {65, 0, 0, 0}, 2, {65, 65}},
                                           TransferCase{0, {0, 0, 0, 0}, 0, {0, 0}}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.image_size); });

TEST_F(HidFlasherTest, SixtyFiveByteImageSendsOneByteThenZeroFill)
{
    attach_board();
    const auto image = random_image(65);

    const Outcome outcome = flash(image);

    EXPECT_EQ(outcome.progress, (std::vector<ProgressReport>{{0, 65}, {64, 65}, {65, 65}}));
    const auto reports = virtual_board::reports();
    ASSERT_EQ(reports.size(), 3u);
    // image[64] is the 65th byte and the one left over for the second data report; index 0 is the
    // report ID, so the byte lands at index 1.
    std::vector<std::uint8_t> last(65, 0);
    last[1] = image[64];
    EXPECT_EQ(reports[2].buffer, last);
}

TEST_F(HidFlasherTest, EmptyImageAnnouncesCrcOfNothing)
{
    attach_board();

    flash({});

    // The header is sent even for an empty image, with length 0 and the start value of the
    // checksum, and no data report follows.
    const auto reports = virtual_board::reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::vector<std::uint8_t> length_and_crc(reports[0].buffer.begin() + 1, reports[0].buffer.begin() + 9);
    EXPECT_EQ(length_and_crc, (std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(HidFlasherTest, UnopenableDevicePostsOnlyTheDoneReport)
{
    virtual_board::attach({.path = "refusing", .refuses_open = true});
    // The first path belongs to a board that refuses to open, the second to no board. Neither run
    // gets a handle, so nothing is closed and flash takes its result from the final drain.
    for (const std::string path : {"refusing", "gone-since-listing"}) {
        SCOPED_TRACE(path);
        const Outcome outcome = flash(random_image(100), path);

        EXPECT_TRUE(outcome.log.empty());
        EXPECT_TRUE(outcome.progress.empty());
        EXPECT_EQ(outcome.closes, 0);
        ASSERT_EQ(outcome.done.size(), 1u);
        EXPECT_EQ(outcome.done[0].status, DoneReport::Status::error);
        const std::string prefix = "Не удалось открыть устройство: ";
        EXPECT_EQ(outcome.done[0].error_text.rfind(prefix, 0), 0u) << outcome.done[0].error_text;
        EXPECT_GT(outcome.done[0].error_text.size(), prefix.size()) << "no description of the failure";
        EXPECT_EQ(outcome.done[0].reason, FailureReason::open_failed);
    }
    EXPECT_TRUE(virtual_board::reports().empty());
}

TEST_F(HidFlasherTest, UnplugMidTransferStopsAtOnceAndCloses)
{
    attach_board();
    // Writes count from 1: the header is write 1, the data reports are 2 to 9, and write 10 fails.
    // Progress therefore has 9 entries, the zero and eight steps, and ends at 512 of 1280.
    virtual_board::unplug_at_write(10);  // the header and 8 data reports get through

    const Outcome outcome = flash(random_image(64 * 20));

    ASSERT_NO_FATAL_FAILURE(expect_done_then_closed(outcome));
    EXPECT_EQ(outcome.done.front(),
              DoneReport::error("HID write: отправлено -1 байт из 65", FailureReason::unplugged));
    EXPECT_EQ(outcome.log, std::vector<std::string>(STEP_TEXTS.begin(), STEP_TEXTS.begin() + 3));
    ASSERT_EQ(outcome.progress.size(), 9u);
    EXPECT_EQ(outcome.progress.back(), (ProgressReport{8 * 64, 64 * 20}));
    EXPECT_EQ(virtual_board::reports().size(), 9u);
    EXPECT_EQ(virtual_board::enumerations(), 1) << "one look whether the board is still attached, no bootloader look";
}

struct LookCase {
    const char* name;
    virtual_board::AfterImage after_image;
    std::string application_product;
    int leave_after_enumerations;  // 0: not planned
    bool verbose;
    std::optional<std::string> hint;
    // How many times the devices are enumerated in the run: one look when the first finds no
    // bootloader, two when it does.
    int looks;
};

void PrintTo(const LookCase& c, std::ostream* os)
{
    *os << c.name;
}

class BootloaderLookTest : public HidFlasherTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(BootloaderLookTest, HintOnlyWhenTheLastLookFindsTheBootloader)
{
    const LookCase& c = GetParam();
    attach_board(c.after_image, c.application_product);
    if (c.leave_after_enumerations > 0)
        virtual_board::leave_bootloader_after_enumerations(c.leave_after_enumerations);

    const Outcome outcome = flash(random_image(300), BOARD_PATH, c.verbose);

    ASSERT_NO_FATAL_FAILURE(expect_done_then_closed(outcome));
    EXPECT_EQ(outcome.done.front(), DoneReport::ok());
    auto expected_log = STEP_TEXTS;
    if (c.hint)
        expected_log.push_back(*c.hint);
    EXPECT_EQ(outcome.log, expected_log);
    EXPECT_EQ(virtual_board::enumerations(), c.looks);
}

using virtual_board::AfterImage;
// In GoneAtSecondLook the board leaves after one enumeration, so the first look finds it and the
// second does not, and no hint is logged. ApplicationNamedBoot gets the hint although the
// application runs, because the look goes by the product string and "BOOT" in it counts as a
// bootloader.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootloaderLookTest,
    ::testing::Values(
        LookCase{"StaysShortHint", AfterImage::stay_in_bootloader, "", 0, false, SHORT_HINT, 2},
        LookCase{"StaysLongHint", AfterImage::stay_in_bootloader, "", 0, true, LONG_HINT, 2},
        LookCase{"GoneAtSecondLook", AfterImage::stay_in_bootloader, "", 1, true, std::nullopt, 2},
        LookCase{"ApplicationRuns", AfterImage::start_application, "Tavro FC", 0, true, std::nullopt, 1},
        LookCase{"NothingAttached", AfterImage::disconnect, "", 0, true, std::nullopt, 1},
        LookCase{"ApplicationNamedBoot", AfterImage::start_application, " Tavro BOOT app ", 0, false, SHORT_HINT,
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Another board waits in its bootloader while BOARD_PATH is written. The
// window's look counts any board; the console's only the one it wrote, found
// by its path or by its serial number.
struct OwnLookCase {
    const char* name;
    AfterImage after_image;    // of the written board
    bool own_board_only;       // the look's choice, with the written board's serial number below
    const char* own_serial;
    const char* other_serial;  // the waiting board's serial number
    bool hint;
};

void PrintTo(const OwnLookCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnBoardLookTest : public HidFlasherTest, public ::testing::WithParamInterface<OwnLookCase> {};

TEST_P(OwnBoardLookTest, HintFollowsTheBoardsTheLookIsAbout)
{
    const OwnLookCase& c = GetParam();
    virtual_board::attach({.path = "waiting", .serial_number = c.other_serial, .after_image = AfterImage::stay_in_bootloader});
    virtual_board::attach({.path = BOARD_PATH, .serial_number = "OWN", .after_image = c.after_image});

    const Outcome outcome = flash(random_image(300), BOARD_PATH, false, BootloaderLook{c.own_board_only, c.own_serial});

    ASSERT_NO_FATAL_FAILURE(expect_done_then_closed(outcome));
    EXPECT_EQ(outcome.done.front(), DoneReport::ok());
    EXPECT_EQ(outcome.log.back() == SHORT_HINT, c.hint);
}

// The written board itself has the serial number OWN in these cases. In OwnSerialElsewhere it has
// started, but the waiting board shows the same number under another path and is taken for it. In
// NoSerialMatchesByPathOnly the look's number and the waiting board's are both empty, which must
// not count as a match.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnBoardLookTest,
    ::testing::Values(OwnLookCase{"AnyBoardSeesTheWaitingOne", AfterImage::start_application, false, "", "OTHER", true},
                      OwnLookCase{"OwnBoardStarted", AfterImage::start_application, true, "OWN", "OTHER", false},
                      OwnLookCase{"OwnBoardStayed", AfterImage::stay_in_bootloader, true, "OWN", "OTHER", true},
                      OwnLookCase{"OwnSerialElsewhere", AfterImage::start_application, true, "OWN", "OWN", true},
                      OwnLookCase{"NoSerialMatchesByPathOnly", AfterImage::start_application, true, "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidFlasherTest, StopEndsTheUpdateBetweenReportsAndCloses)
{
    attach_board();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Set by the board while it takes its 5th data report; the worker
    // notices before the next one.
    virtual_board::on_write([&] {
        if (virtual_board::reports().size() == 6)
            stop->store(true);
    });

    const Outcome outcome = flash(random_image(64 * 50), BOARD_PATH, false, {}, stop);

    ASSERT_NO_FATAL_FAILURE(expect_done_then_closed(outcome));
    EXPECT_EQ(outcome.done.front(), DoneReport::error(STOPPED_TEXT, FailureReason::interrupted));
    const auto reports = virtual_board::reports();
    EXPECT_EQ(reports.size(), 6u);
    for (const auto& report : reports)
        EXPECT_EQ(report.buffer.size(), 65u) << "only whole reports";
    // The report during which the stop was set is still counted: 5 * 64 is 320 of 3200 bytes.
    EXPECT_EQ(outcome.progress.back(), (ProgressReport{5 * 64, 64 * 50}));
    EXPECT_EQ(virtual_board::enumerations(), 0) << "no look after a stop";
}

TEST_F(HidFlasherTest, ListingLabelsTrimsAndSkipsEmptyPaths)
{
    // Board a is recognised as a bootloader and gets a fixed label, but its own trimmed product
    // string is kept beside it. A missing string and one of spaces give the same general label.
    // The record with an empty path is left out, and the others keep the order of attaching.
    virtual_board::attach({.path = "a", .product_string = " \tBTLDRFS_chi  ", .serial_number = "  SN-1 "});
    virtual_board::attach({.path = "b", .product_string = std::nullopt, .serial_number = std::nullopt});
    virtual_board::attach({.path = "", .product_string = "btldrfs_chi"});
    virtual_board::attach({.path = "c", .product_string = "  Tavro FC ", .serial_number = "7"});
    virtual_board::attach({.path = "d", .product_string = "   "});
    virtual_board::attach({.path = "e", .product_string = "Автопилот Х"});

    const std::vector<DeviceRecord> expected = {
        {"a", "Автопилот (режим обновления)", "BTLDRFS_chi", "SN-1"},
        {"b", "Автопилот (USB)", "", ""},
        {"c", "Tavro FC", "Tavro FC", "7"},
        {"d", "Автопилот (USB)", "", ""},
        {"e", "Автопилот Х", "Автопилот Х", ""},
    };
    EXPECT_EQ(list_hid_devices(), expected);
}

TEST_F(HidFlasherTest, ListingIsEmptyWithoutBoardsOrWhenEnumerationFails)
{
    EXPECT_TRUE(list_hid_devices().empty());
    // The board is attached here, so the empty list and the negative answer come from the failed
    // enumeration.
    attach_board();
    virtual_board::fail_enumeration(true);
    EXPECT_TRUE(list_hid_devices().empty());
    EXPECT_FALSE(looks_like_bootloader());
}

TEST_F(HidFlasherTest, WindowMayListBoardsWhileTheWorkerWrites)
{
    // The board stays in its bootloader, so each listing must find exactly one device from the
    // first write to the end.
    attach_board(AfterImage::stay_in_bootloader);
    const auto image = random_image(64 * 200);
    ReportQueues queues;
    auto worker = std::async(std::launch::async, flash_worker, image, BOARD_PATH, queues.log_queue,
                             queues.progress_queue, queues.done_queue, false, SHORT_WAITS, BootloaderLook{}, StopFlag{},
                             SchedulingNotice{});

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int listings = 0;
    // wait_for(0s) just asks whether the worker is done. At least one listing has to happen
    // meanwhile, or the test would not have exercised both at once.
    while (worker.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(list_hid_devices().size(), 1u);
        ++listings;
    }
    worker.get();

    EXPECT_GT(listings, 0);
    EXPECT_EQ(queues.done_queue->take(), DoneReport::ok());
    EXPECT_TRUE(virtual_board::bootloader(BOARD_PATH).verified());
}

}  // namespace
