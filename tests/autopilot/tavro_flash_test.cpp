// tavro-flash run as a function against the virtual board, with short waits;
// in station mode (--watch) boards come and go on a thread of the test, as
// the watch's own looks and the boards' transfers let it.

#include "c_format.h"
#include "crc32.h"
#include "firmware_tools.h"
#include "record_log.h"
#include "tavro_flash_console.h"
#include "virtual_board.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// All four waits are cut to one millisecond, and tavro_flash() hands this one constant to each
// run. The tests therefore can't rely on real device pauses: where timing matters they wait on the
// virtual board's counters instead.
constexpr HidTiming SHORT_WAITS{1ms, 1ms, 1ms, 1ms};
using virtual_board::AfterImage;

// A vector table that fits the board (stack 0x20005000, reset 0x08006131),
// then bytes that differ from report to report.
QByteArray fitting_image(qsizetype size)
{
    // The size must be at least 8, because the vector table is copied over the first eight bytes
    // without a check. The filler starts at index 8 with 8 * 7 + 3 = 59. Bytes 64 apart differ by
    // 448, which is 192 modulo 256, so two neighbouring 64-byte reports don't carry the same
    // filler.
    QByteArray image(size, '\0');
    for (qsizetype i = 8; i < size; ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    // Both words are little-endian: 00 50 00 20 reads as 0x20005000 and 31 61 00 08 as 0x08006131.
    // Against the base 0x08006000 that the HEX test uses, the reset address lies 0x130 = 304 bytes
    // into the image, so it falls inside even the 640-byte images used below.
    const char vectors[] = {0x00, 0x50, 0x00, 0x20, 0x31, 0x61, 0x00, 0x08};
    std::copy(vectors, vectors + 8, image.begin());
    return image;
}

// What one run leaves behind: the value run_tavro_flash returned, and the complete text of the two
// streams, which the tests compare separately because failures and their summary go to err.
struct Output {
    ConsoleRun run;
    std::string out;
    std::string err;
};

// The device records of a log by the board's path.
std::map<QString, QJsonObject> devices_by_path(const RecordLog& log)
{
    // A later record with the same path replaces the earlier one, so the size of the map is the
    // number of distinct paths. Tests that plug a board back in give it a new path for that
    // reason, or its first record would be lost here.
    std::map<QString, QJsonObject> devices;
    for (const QJsonObject& record : log.of_kind("device"))
        devices[record["device"].toObject()["path"].toString()] = record;
    return devices;
}

// The virtual board is state shared by the whole process, not a member, so it is reset before and
// after each test. Without this, boards, reports or write hooks of one test would leak into the
// next one in the same process.
class TavroFlashTest : public ::testing::Test {
protected:
    void SetUp() override { virtual_board::reset(); }
    void TearDown() override { virtual_board::reset(); }

    // Opening with WriteOnly truncates, so a second call with the same name replaces the content,
    // which the changed-file test uses while a watch is running. The QFile closes as the function
    // returns, so the bytes are flushed before the caller gets to use the path.
    QString put(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // A link named `name` to `target`, by `make` (link or symlink).
    QString linked(const QString& target, const QString& name, int (*make)(const char*, const char*))
    {
        // The functions link and symlink have the same signature, so either can be passed in. A
        // hard link needs an existing target, so the target file has to be written before this is
        // called.
        const QString path = dir.filePath(name);
        EXPECT_EQ(make(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        return path;
    }

    QString make_fifo(const QString& name)
    {
        // Opening a FIFO for reading blocks until a writer comes, and no writer ever comes here. A
        // program that opened it plainly would hang the test instead of failing it.
        const QString path = dir.filePath(name);
        EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    // Plain output, as into a pipe.
    static Output tavro_flash(QStringList arguments)
    {
        // The streams are local to the call, so a test that runs the tool again would start with
        // empty text. They are read after run_tavro_flash has returned.
        std::ostringstream out;
        std::ostringstream err;
        ConsoleScreen screen(out, err, false);
        // The argument list carries the program name first, as argv does. The log's run-start
        // record leaves it out of its options, which the --all test checks.
        arguments.prepend("tavro-flash");
        Output result{run_tavro_flash(arguments, screen, SHORT_WAITS), {}, {}};
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // Each test gets its own folder, removed with the fixture. Logs and firmware files of
    // different tests can therefore share names such as app.bin and records.jsonl.
    QTemporaryDir dir;
};

// One command line that must be refused before anything is written, with the boards attached at
// that moment. The fields are filled by position in the table, so their order matters: name,
// arguments, bootloader boards, error, applications, unopenable boards.
struct RefusalCase {
    const char* name;
    // "GOOD" stands for a fitting image, "TINY" for a 5-byte one, "FIFO" for
    // a FIFO, "UTF16" for UTF-16 text, "LINK" and "SYMLINK" for a hard and a
    // symbolic link to the fitting image.
    QStringList arguments;
    // These boards also get the serial numbers SN0, SN1 and so on, which is why SN9 in the table
    // matches none of them.
    int boards;             // attached in their bootloader: board-0, board-1, ...
    // Compared as a prefix, so a case can stop before text that depends on the system, such as the
    // reason a file didn't open. A case whose text ends in a newline pins the whole first line.
    std::string error;      // the start of the first error line, after "tavro-flash: "; DIR: the files' folder
    int applications = 0;   // attached running their application: app-0, app-1, ... (serial APP0, ...)
    int unopenable = 0;     // attached in their bootloader, refusing to be opened: shut-0, shut-1, ...

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in its
    // messages. Without it the parameter would be shown as a dump of its raw bytes.
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class TavroFlashRefusal : public TavroFlashTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TavroFlashRefusal, WritesNothingAndExitsWithTwo)
{
    const RefusalCase& c = GetParam();
    // The boards are attached before the run, since a run without --watch chooses among the boards
    // it finds. The three loops use separate path prefixes, so a case can mix the kinds without
    // two boards sharing a path.
    for (int i = 0; i < c.boards; ++i)
        virtual_board::attach({.path = "board-" + std::to_string(i), .serial_number = "SN" + std::to_string(i)});
    for (int i = 0; i < c.applications; ++i)
        virtual_board::attach({.path = "app-" + std::to_string(i), .serial_number = "APP" + std::to_string(i),
                               .running_application = true});
    for (int i = 0; i < c.unopenable; ++i)
        virtual_board::attach({.path = "shut-" + std::to_string(i), .refuses_open = true});
    // The good file is written for every case, even one that names no file, because the links need
    // it as their target and the check after the run compares its bytes.
    const QByteArray image = fitting_image(4096);
    const QString good = put("good.bin", image);
    QStringList arguments;
    // A placeholder is matched as a whole argument, and anything else passes through unchanged.
    // For example {"--log", "LINK", "GOOD"} becomes --log, the path of link.jsonl and the path of
    // good.bin, where the last two name the same file on disk.
    for (const QString& argument : c.arguments)
        arguments.append(argument == "GOOD"      ? good
                         : argument == "TINY"    ? put("tiny.bin", QByteArray(5, '\0'))
                         : argument == "FIFO"    ? make_fifo("fifo.bin")
                         : argument == "UTF16"   ? put("utf16.bin", firmware_tools::utf16_text(
                                                                         QString("Заметки. ").repeated(2000), true, true))
                         : argument == "LINK"    ? linked(good, "link.jsonl", ::link)
                         : argument == "SYMLINK" ? linked(good, "symlink.jsonl", ::symlink)
                                                 : argument);

    const Output run = tavro_flash(arguments);
    // A log is written by adding lines to a file, so a log path that leads to the firmware through
    // a link would damage the image. Comparing the bytes catches this even if the exit status and
    // the message are right.
    EXPECT_EQ(firmware_tools::file_bytes(good), image) << "the firmware file changed";

    EXPECT_EQ(run.run.status, EXIT_NOTHING_STARTED);
    // The temporary folder has a different name on each run, so the table writes DIR and the real
    // path is put in here, before the comparison.
    const std::string error = QString::fromStdString(c.error).replace("DIR", dir.path()).toStdString();
    // Searching backwards from position 0 can match at position 0 alone, so this is a starts-with
    // test. It also demands that the error is the first thing on the error stream.
    EXPECT_EQ(run.err.rfind("tavro-flash: " + error, 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    // The exit status alone wouldn't show a board that was opened or sent a header before the
    // refusal. The empty report list and the handle count do, including for cases where one board
    // of several fails to open.
    EXPECT_TRUE(virtual_board::reports().empty());
    EXPECT_EQ(virtual_board::open_handle_count(), 0);
}

// The numbers after the error are the applications and then the unopenable boards.
// OneOfAllCannotBeOpened ends in 1, text, 0, 1: board-0 is ready, no application runs and shut-0
// refuses to open, so board-0 must stay unwritten too. The case names become test names, which
// GoogleTest requires to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, TavroFlashRefusal,
    ::testing::Values(
        RefusalCase{"UnknownOption", {"--bogus", "GOOD"}, 1, "Неизвестный параметр: --bogus"},
        RefusalCase{"MissingValue", {"GOOD", "--device"}, 1, "Не указано значение параметра --device\n"},
        RefusalCase{"ValueNotTaken", {"--all=yes", "GOOD"}, 1, "Параметр --all не принимает значения\n"},
        RefusalCase{"NoFile", {}, 1, "Не указан файл прошивки"},
        RefusalCase{"TwoFiles", {"GOOD", "GOOD"}, 1, "Укажите один файл прошивки"},
        RefusalCase{"TwoChoices", {"--all", "--device", "board-0", "GOOD"}, 1, "Выберите платы одним способом"},
        RefusalCase{"WatchAndAll", {"--watch", "--all", "GOOD"}, 1, "Выберите платы одним способом"},
        RefusalCase{"CountWithoutWatch", {"--count", "2", "GOOD"}, 1, "--count действует только вместе с --watch"},
        RefusalCase{"CountNotANumber", {"--watch", "--count", "two", "GOOD"}, 1,
                    "--count: нужно целое число от 1, а не «two»"},
        RefusalCase{"WatchWithUnfitImage", {"--watch", "TINY"}, 1, "Файл не подходит: "},
        RefusalCase{"MissingFile", {"/no/such/file.bin"}, 1, "Не удалось прочитать файл /no/such/file.bin: "},
        RefusalCase{"NoBoard", {"GOOD"}, 0, "Устройство не выбрано"},
        RefusalCase{"SeveralBoards", {"GOOD"}, 2, "Подключено несколько плат (2)"},
        RefusalCase{"DeviceNotAttached", {"--device", "board-9", "GOOD"}, 2, "Плата не подключена: board-9"},
        RefusalCase{"SerialNotAttached", {"--serial", "SN9", "GOOD"}, 2, "Нет подключённой платы с серийным номером SN9"},
        RefusalCase{"AllWithoutBoards", {"--all", "GOOD"}, 0, "Нет плат в режиме обновления"},
        RefusalCase{"ImageDoesNotFit", {"TINY"}, 1, "Файл не подходит: Похоже, выбранная прошивка"},
        RefusalCase{"Fifo", {"FIFO"}, 1,
                    "Не удалось прочитать файл DIR/fifo.bin: это именованный канал (FIFO), а не обычный файл\n"},
        RefusalCase{"FifoWatched", {"--watch", "FIFO"}, 1,
                    "Не удалось прочитать файл DIR/fifo.bin: это именованный канал (FIFO), а не обычный файл\n"},
        RefusalCase{"LogCannotBeOpened", {"--log", "/no/such/folder/records.jsonl", "GOOD"}, 1,
                    "Не удалось открыть журнал /no/such/folder/records.jsonl: "},
        RefusalCase{"LogIsAFolder", {"--log", "/", "GOOD"}, 1, "Не удалось открыть журнал /: "},
        RefusalCase{"LogNotNamed", {"--log=", "GOOD"}, 1, "Не указан файл журнала: --log ФАЙЛ"},
        RefusalCase{"LogIsTheFirmware", {"--log", "GOOD", "GOOD"}, 1,
                    "Журнал DIR/good.bin — это файл прошивки DIR/good.bin, журнал дописал бы в него свои строки. "
                    "Укажите для --log другой файл."},
        RefusalCase{"LogIsAHardLinkToTheFirmware", {"--log", "LINK", "GOOD"}, 1, "Журнал DIR/link.jsonl — это файл прошивки"},
        RefusalCase{"LogIsASymlinkToTheFirmware", {"--log", "SYMLINK", "--watch", "GOOD"}, 1,
                    "Журнал DIR/symlink.jsonl — это файл прошивки"},
        RefusalCase{"LogIsAFifo", {"--log", "FIFO", "GOOD"}, 1,
                    "Не удалось открыть журнал DIR/fifo.bin: это именованный канал (FIFO), а не обычный файл"},
        RefusalCase{"Utf16Text", {"UTF16"}, 1,
                    "Файл не подходит: DIR/utf16.bin: это текст в кодировке UTF-16 LE, а не прошивка."},
        RefusalCase{"OnlyBoardRunsItsApplication", {"GOOD"}, 0,
                    "Плата не в режиме обновления: Плата «Tavro FC» работает в обычном режиме", 1},
        RefusalCase{"DeviceRunsItsApplication", {"--device", "app-0", "GOOD"}, 1,
                    "Плата не в режиме обновления: Плата «Tavro FC» работает в обычном режиме", 1},
        RefusalCase{"SerialRunsItsApplication", {"--serial", "APP0", "GOOD"}, 1,
                    "Плата не в режиме обновления: Плата «Tavro FC» работает в обычном режиме", 1},
        RefusalCase{"AllRunTheirApplications", {"--all", "GOOD"}, 0, "Нет плат в режиме обновления", 2},
        // Found before any board is written, as a port that does not open is.
        RefusalCase{"OnlyBoardCannotBeOpened", {"GOOD"}, 0, "Не удалось открыть устройство: ", 0, 1},
        RefusalCase{"OneOfAllCannotBeOpened", {"--all", "GOOD"}, 1, "Не удалось открыть устройство: ", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Why a run or a device failed, as the log's keyword: refusals in the run's
// end, failures in the device's record.
struct ReasonCase {
    // Used as the test's name, so it has to be unique in the table and free of spaces and
    // punctuation.
    const char* name;
    std::vector<virtual_board::InterfaceSpec> boards;
    QStringList choice;  // the options that choose the boards
    const char* file;    // "GOOD", "TINY", or a path
    // The record kind that carries the reason: "run-end" when no board was started, "device" when
    // a board had started and then failed.
    const char* record;
    const char* reason;
    // Zero leaves the boards plugged in. A positive number is the write at which the virtual board
    // disappears.
    int unplug_at_write = 0;
};

class TavroFlashReason : public TavroFlashTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(TavroFlashReason, IsRecordedAsItsKeyword)
{
    const ReasonCase& c = GetParam();
    for (const virtual_board::InterfaceSpec& board : c.boards)
        virtual_board::attach(board);
    if (c.unplug_at_write > 0)
        virtual_board::unplug_at_write(c.unplug_at_write);
    // The field is a C string, so it is compared through std::string; comparing the two pointers
    // would test addresses and not text. Anything that isn't a placeholder is used as a path,
    // which lets a case name a file that doesn't exist.
    const QString file = c.file == std::string("GOOD")   ? put("good.bin", fitting_image(4096))
                         : c.file == std::string("TINY") ? put("tiny.bin", QByteArray(5, '\0'))
                                                         : QString(c.file);
    const QString log_path = dir.filePath("records.jsonl");

    // The log is requested in every case, including those where nothing is written, because a
    // refused run still has to leave a run-end record with its reason.
    const Output run = tavro_flash(c.choice + QStringList{"--log", log_path, file});

    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    const std::vector<QJsonObject> records = log.of_kind(c.record);
    // This has to stop the test on failure, since the next line reads the first element. Asking
    // for exactly one record also catches a reason that was logged twice.
    ASSERT_EQ(records.size(), 1u) << run.err;
    EXPECT_EQ(records[0]["reason"], c.reason) << run.err;
}

// In UnpluggedMidWay the board goes at write 5, while 4096 bytes need 64 data reports after the
// header. The update has clearly begun by then, so its reason is in the device record, unlike the
// other cases, which end before a start.
INSTANTIATE_TEST_SUITE_P(
    Cases, TavroFlashReason,
    ::testing::Values(
        ReasonCase{"NoBoard", {}, {}, "GOOD", "run-end", "no-device"},
        ReasonCase{"AllRunTheirApplications", {{.path = "app-0", .running_application = true}}, {"--all"}, "GOOD",
                   "run-end", "no-device"},
        ReasonCase{"SeveralBoards", {{.path = "board-0"}, {.path = "board-1"}}, {}, "GOOD", "run-end",
                   "several-devices"},
        ReasonCase{"ChosenBoardRunsItsApplication", {{.path = "app-0", .running_application = true}},
                   {"--device", "app-0"}, "GOOD", "run-end", "not-in-bootloader"},
        ReasonCase{"MissingFile", {{.path = "board-0"}}, {}, "/no/such/file.bin", "run-end", "file-unreadable"},
        ReasonCase{"UnfitFile", {{.path = "board-0"}}, {}, "TINY", "run-end", "refused-file"},
        ReasonCase{"RefusedOpen", {{.path = "board-0", .refuses_open = true}}, {}, "GOOD", "run-end", "open-failed"},
        ReasonCase{"UnpluggedMidWay", {{.path = "board-0"}}, {}, "GOOD", "device", "unplugged", 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the complete output, so a missing, extra or reordered line fails the test. A change to
// any of the tool's messages for a single board has to be made here as well.
TEST_F(TavroFlashTest, OneAttachedBoardIsWrittenWithPlainLines)
{
    virtual_board::attach({.path = "board-0", .serial_number = "SN0"});
    const QString path = put("app.bin", fitting_image(64 * 100));

    const Output run = tavro_flash({path});

    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    EXPECT_TRUE(virtual_board::bootloader("board-0").verified());
    // Every line in the order it happened: the last progress line before the
    // step that follows the last report.
    std::string progress;
    // The 6400 bytes travel in 100 data reports, but a line is expected per tenth of the file,
    // which is 640 bytes or ten reports. The first one reads "640 / 6400 байт (10.0%)" and the
    // last one 100.0%.
    for (int tenth = 1; tenth <= 10; ++tenth)
        progress += "board-0: " + std::to_string(tenth * 640) + " / 6400 байт (" + std::to_string(tenth * 10) + ".0%)\n";
    // The size 6.2 is 6400 / 1024 = 6.25 printed with one decimal. The duration differs between
    // runs, so it is taken from the run's own result. Reading it with at(0) throws if there is no
    // result, which matters because the check of the result count comes after this line.
    EXPECT_EQ(run.out, "board-0: Прошивка: app.bin (6.2 КБ)\n"
                       "board-0: Плата: Автопилот (режим обновления) (SN0)\n"
                       "board-0: Подключено. Подготовка к записи\n"
                       "board-0: Стирание памяти\n"
                       "board-0: Запись прошивки\n"
                       + progress
                       + "board-0: Проверка и перезапуск\n"
                         "board-0: Готово. Устройство перезапустится.\n"
                         "board-0: ok, " + c_fixed(run.run.results.at(0).seconds, 1) + " с\n"
                         "Итог: обновлено 1 из 1.\n");
    ASSERT_EQ(run.run.results.size(), 1u);
    EXPECT_TRUE(run.run.results[0].ok);
}

TEST_F(TavroFlashTest, VerboseSaysWhichSchedulingTheWritingThreadGot)
{
    virtual_board::attach({.path = "board-0"});
    const QString path = put("app.bin", fitting_image(640));

    const Output run = tavro_flash({"--verbose", path});

    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED) << run.err;
    // What is granted depends on the machine; the line follows the connection.
    const std::string connected = "board-0: Подключено. Подготовка к записи\n";
    const std::size_t at = run.out.find(connected);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The text is compared at the position right after the connection line, so the scheduling line
    // has to follow it directly. Its ending is left open, because an ordinary user and a
    // privileged one may be granted different scheduling.
    const std::string scheduling = "board-0: Планирование потока записи: ";
    EXPECT_EQ(run.out.compare(at + connected.size(), scheduling.size(), scheduling), 0) << run.out;
}

// Follows one --all run through everything it leaves behind: the boards, the results, both
// streams, the log, the documented log queries and the report times. Three boards are in their
// bootloader, one of them is pulled out on the way, and a fourth runs its application.
TEST_F(TavroFlashTest, AllWritesEveryBootloaderAtOnceAndAnUnpluggedBoardFailsAlone)
{
    for (const char* path : {"board-0", "board-1", "board-2"})
        virtual_board::attach({.path = path, .serial_number = std::string("SN-") + path});
    virtual_board::attach({.path = "running", .product_string = "Tavro FC"});  // not in its bootloader
    // The image takes 200 data reports and a header for a board, so write 30 lies well inside the
    // transfer. Naming the board keeps the count to its own writes, whatever the other two threads
    // do meanwhile.
    virtual_board::unplug_at_write(30, "board-1");
    const QByteArray image = fitting_image(64 * 200);
    const QString path = put("app.bin", image);
    const QString log_path = dir.filePath("records.jsonl");

    const Output run = tavro_flash({"--all", "--log", log_path, path});

    // One failed board is enough for the failure status, although the other two are finished and
    // verified. The status describes the run, the results describe the boards.
    EXPECT_EQ(run.run.status, EXIT_UPDATE_FAILED);
    EXPECT_TRUE(virtual_board::bootloader("board-0").verified());
    EXPECT_TRUE(virtual_board::bootloader("board-2").verified());
    EXPECT_FALSE(virtual_board::bootloader("board-1").verified());
    EXPECT_TRUE(virtual_board::bootloader("running").data().empty()) << "a running board is left alone";
    EXPECT_EQ(virtual_board::open_handle_count(), 0);

    ASSERT_EQ(run.run.results.size(), 3u);
    EXPECT_TRUE(run.run.results[0].ok);
    EXPECT_FALSE(run.run.results[1].ok);
    // The 65 bytes are a report number and 64 bytes of data, and -1 is what the HID write gives
    // back once the board is gone.
    EXPECT_EQ(run.run.results[1].error_text, "HID write: отправлено -1 байт из 65");
    EXPECT_TRUE(run.run.results[2].ok);
    EXPECT_NE(run.err.find("board-1: Ошибка: HID write: отправлено -1 байт из 65\n"), std::string::npos);
    // A pattern is used because the duration varies. The newlines at both ends require the text to
    // be a line of its own, apart from the shorter error line checked above.
    EXPECT_TRUE(QString::fromStdString(run.err).contains(QRegularExpression(
        "\nboard-1: HID write: отправлено -1 байт из 65, [0-9.]+ с — плата отключена — подключите её в режиме "
        "обновления и начните заново\n")))
        << run.err;
    // With a failure the summary goes to the error stream, while a fully successful run prints it
    // on the output. A board is named by its serial number here; the changed-file test shows that
    // one without a serial number is named by its path.
    EXPECT_TRUE(run.err.ends_with("\nИтог: обновлено 2 из 3; не удалось: SN-board-1.\n")) << run.err;
    EXPECT_NE(run.out.find("board-0: ok, "), std::string::npos);
    EXPECT_NE(run.out.find("board-2: ok, "), std::string::npos);

    // The log: the run's start, a record for each board as it started and
    // as it ended, the end.
    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    // Eight records are one run-start, three device-start, three device and one run-end. The board
    // that runs its application adds none.
    ASSERT_EQ(log.records.size(), 8u);
    const QJsonObject start = log.records.front();
    EXPECT_EQ(start["record"], "run-start");
    EXPECT_EQ(start["program"], "tavro-flash");
    EXPECT_EQ(start["host"], QSysInfo::machineHostName());
    EXPECT_EQ(start["options"], QJsonArray::fromStringList({"--all", "--log", log_path, path}));
    std::map<QString, QJsonObject> devices = devices_by_path(log);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices["board-0"]["outcome"], "ok");
    // A success has no reason key at all, rather than an empty one, so a reader of the log can
    // test for its presence.
    EXPECT_FALSE(devices["board-0"].contains("reason"));
    EXPECT_EQ(devices["board-0"]["text"], "Готово. Устройство перезапустится.");
    EXPECT_EQ(devices["board-2"]["outcome"], "ok");
    EXPECT_EQ(devices["board-1"]["outcome"], "failed");
    EXPECT_EQ(devices["board-1"]["reason"], "unplugged");
    EXPECT_EQ(devices["board-1"]["text"], "HID write: отправлено -1 байт из 65");
    // The whole object is compared, so an added or missing key fails as well. The identifiers are
    // expected as four-digit lower-case hexadecimal text, not as numbers.
    EXPECT_EQ(devices["board-1"]["device"].toObject(), (QJsonObject{{"path", "board-1"},
                                                                    {"vendor_id", "0214"},
                                                                    {"product_id", "074c"},
                                                                    {"product", "btldrfs_chi"},
                                                                    {"serial", "SN-board-1"}}));
    EXPECT_FALSE(devices["board-1"].contains("times_in_run")) << "a watch's count only";
    const QJsonObject file = devices["board-0"]["file"].toObject();
    const QString sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(file, (QJsonObject{{"path", path}, {"format", "raw"}, {"size", 64 * 200}, {"sha256", sha256}}));
    const QJsonObject written = devices["board-0"]["image"].toObject();
    EXPECT_EQ(written["size"], 64 * 200);
    // The checksum is computed again from the test's own bytes, so the record is checked against
    // the image and not against another value from the tool. It is logged as eight upper-case
    // hexadecimal digits.
    EXPECT_EQ(written["crc32"].toString().toStdString(),
              hex_upper(crc32(CRC32_INIT, std::span(reinterpret_cast<const std::uint8_t*>(image.data()),
                                                    static_cast<std::size_t>(image.size()))),
                        8));
    EXPECT_EQ(written["sha256"], sha256) << "a raw file is its image";
    // Each device's start, ahead of its end, names the same device, file and image.
    std::map<QString, QJsonObject> starts;
    // A start and its end are paired by device_run, because the threads may finish in a different
    // order than they started. Three distinct keys also show that no two boards share an
    // identifier.
    for (const QJsonObject& record : log.of_kind("device-start"))
        starts[record["device_run"].toString()] = record;
    ASSERT_EQ(starts.size(), 3u);
    for (const auto& [board, record] : devices) {
        SCOPED_TRACE(board.toStdString());
        EXPECT_EQ(record["run"], start["run"]);
        EXPECT_EQ(record["host"], QSysInfo::machineHostName());
        EXPECT_EQ(record["version"], start["version"]);
        // The times are compared as text, which gives the right order as long as they share one
        // format with the largest unit first. A change of the time format in the log has to keep
        // that property.
        EXPECT_LE(record["started"].toString(), record["ended"].toString());
        EXPECT_GE(record["started"].toString(), start["time"].toString());
        // If an end has no matching start, this lookup adds an empty object, and the comparisons
        // below fail for each key instead of reading something invalid.
        const QJsonObject& started = starts[record["device_run"].toString()];
        for (const char* key : {"started", "device", "file", "image"})
            EXPECT_EQ(started[key], record[key]) << key;
    }
    // Index 0 is the run-start, so the three starts are expected at 1 to 3, the three ends at 4 to
    // 6 and the run-end at 7.
    EXPECT_EQ(log.records[1]["record"], "device-start") << "the starts come ahead of every end";
    EXPECT_EQ(log.records[3]["record"], "device-start");

    // The queries the log's documentation gives.
    EXPECT_EQ(run_log_query("Failures today by reason", log_path), "unplugged\t1\n");
    // The boards finish in no fixed order, so the paths are gathered in a set. The failed board-1
    // must be absent although its record names the same file.
    std::set<QString> updated_with_the_file;
    for (const QString& line : QString::fromStdString(run_log_query("Devices that got a firmware file", log_path, path))
                                   .split('\n', Qt::SkipEmptyParts))
        updated_with_the_file.insert(QJsonDocument::fromJson(line.toUtf8()).object()["path"].toString());
    EXPECT_EQ(updated_with_the_file, (std::set<QString>{"board-0", "board-2"}));
    const std::string table = run_log_query("Every device with its outcome, in SQL", log_path);
    const std::string host = QSysInfo::machineHostName().toStdString();
    const std::string sha = sha256.toStdString();
    // The columns are host, serial number, file hash, outcome and reason, separated by tabs. A
    // successful row has an empty reason, hence the tab before its newline. Rows are searched for
    // in any order, and the count of newlines after the loop rules out a fourth row.
    for (const std::string& row : {"\tSN-board-0\t" + sha + "\tok\t\n", "\tSN-board-1\t" + sha + "\tfailed\tunplugged\n",
                                   "\tSN-board-2\t" + sha + "\tok\t\n"})
        EXPECT_NE(table.find(host + row), std::string::npos) << row << "\n" << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3) << table;
    EXPECT_EQ(run_log_query("Devices started and never ended", log_path), "");
    const QJsonObject end = log.records.back();
    EXPECT_EQ(end["record"], "run-end");
    EXPECT_EQ(end["status"], EXIT_UPDATE_FAILED);
    // Comparing the whole object requires the counters that are zero to be present too. The sum of
    // 2 and 1 matches the three boards that were started.
    EXPECT_EQ(end["totals"].toObject(),
              (QJsonObject{{"ok", 2}, {"written_again", 0}, {"failed", 1}, {"refused", 0}, {"interrupted", 0}}));

    // The three transfers ran side by side, not one after the other.
    const auto reports = virtual_board::reports();
    // If the boards were written one after the other, either board-2 would start after the last
    // report of board-0 or the reverse, and one of the two comparisons would fail. Both hold only
    // when the transfers overlap. The reports are a local copy, so the iterators stay valid.
    const auto first_of = [&](const std::string& board) {
        return std::find_if(reports.begin(), reports.end(), [&](const auto& r) { return r.path == board; });
    };
    const auto last_of = [&](const std::string& board) {
        return std::find_if(reports.rbegin(), reports.rend(), [&](const auto& r) { return r.path == board; });
    };
    EXPECT_LT(first_of("board-2")->written_at, last_of("board-0")->written_at);
    EXPECT_LT(first_of("board-0")->written_at, last_of("board-2")->written_at);
}

// A HEX file is not its image: the record gives the file's own size and
// hash, which `sha256sum` of the released file gives, beside the image's.
TEST_F(TavroFlashTest, AHexFileIsRecordedByItsOwnHashBesideTheImagesOne)
{
    virtual_board::attach({.path = "board-0", .serial_number = "SN0"});
    const QByteArray image = fitting_image(64 * 20);
    // The base address agrees with the reset vector of fitting_image, 0x08006131, which then
    // points into the image. The resulting file is text and larger than the 1280 bytes it
    // describes, so a mix-up of the two sizes or hashes can't go unnoticed.
    const QString hex = firmware_tools::hex_by_objcopy(dir.path(), "app.hex", image, 0x08006000);
    const QByteArray file = firmware_tools::file_bytes(hex);
    const QString log_path = dir.filePath("records.jsonl");

    const Output run = tavro_flash({"--log", log_path, hex});

    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED) << run.err;
    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    const std::vector<QJsonObject> devices = log.of_kind("device");
    ASSERT_EQ(devices.size(), 1u);
    // The file's size and hash are taken from the bytes on disk. The image's values, checked next,
    // come from the bytes before the conversion, so the tool must have decoded the HEX file to
    // exactly those.
    EXPECT_EQ(devices[0]["file"].toObject(),
              (QJsonObject{{"path", hex},
                           {"format", "hex"},
                           {"size", file.size()},
                           {"sha256", QString(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex())}}));
    EXPECT_EQ(devices[0]["image"].toObject()["size"], image.size());
    EXPECT_EQ(devices[0]["image"].toObject()["sha256"],
              QString(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
    // The query prints the device object as compact JSON on one line. Qt writes the keys of an
    // object in sorted order, so the query's output has to use that order for the texts to be
    // equal.
    EXPECT_EQ(run_log_query("Devices that got a firmware file", log_path, hex),
              QJsonDocument(devices[0]["device"].toObject()).toJson(QJsonDocument::Compact).toStdString() + "\n");
}

TEST_F(TavroFlashTest, SerialChoosesTheBoardAndItsOwnLookDecidesTheHint)
{
    // This board is in its bootloader for the whole run. If the tool looked for any bootloader
    // after the update, instead of the written board's own, it would find this one and print the
    // hint wrongly.
    virtual_board::attach({.path = "waiting", .serial_number = "SN-W", .after_image = AfterImage::stay_in_bootloader});
    virtual_board::attach({.path = "chosen", .serial_number = "SN-C"});
    const QString path = put("app.bin", fitting_image(640));

    const Output run = tavro_flash({"--serial", "SN-C", path});

    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED);
    EXPECT_TRUE(virtual_board::bootloader("chosen").verified());
    EXPECT_TRUE(virtual_board::bootloader("waiting").data().empty());
    EXPECT_EQ(run.out.find("Если плата не запустилась"), std::string::npos)
        << "the other board's bootloader is no reason for the hint";
}

TEST_F(TavroFlashTest, CtrlCStopsEveryUpdateAtAReportBoundary)
{
    for (const char* path : {"board-0", "board-1"})
        virtual_board::attach({.path = path});
    // Ctrl+C once 20 reports have arrived, whichever board's write it is.
    auto raised = std::make_shared<std::atomic<bool>>(false);
    // The hook runs inside the boards' writes, which come from several threads. The exchange lets
    // the first thread that sees 20 reports raise the signal and makes later ones skip it, so
    // there is a single Ctrl+C. The flag is held by a shared pointer, because the hook stays
    // installed until the board is reset, after the test's locals are gone.
    virtual_board::on_write([raised] {
        if (virtual_board::reports().size() >= 20 && !raised->exchange(true))
            std::raise(SIGINT);
    });
    // Each board would need 1000 data reports and a header, so a stop after about 20 reports in
    // total finds both transfers far from their end.
    const QString path = put("app.bin", fitting_image(64 * 1000));
    const QString log_path = dir.filePath("records.jsonl");

    const Output run = tavro_flash({"--all", "--log", log_path, path});

    EXPECT_EQ(run.run.status, EXIT_UPDATE_FAILED);
    ASSERT_EQ(run.run.results.size(), 2u);
    // The signal is raised during one board's write, yet both updates have to end with the stop
    // text. This shows that the request reaches the other thread too.
    for (const DeviceResult& result : run.run.results)
        EXPECT_EQ(result.error_text, STOPPED_TEXT) << result.name;
    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    const std::map<QString, QJsonObject> devices = devices_by_path(log);
    ASSERT_EQ(devices.size(), 2u);
    for (const auto& [board, record] : devices) {
        EXPECT_EQ(record["outcome"], "interrupted") << board.toStdString();
        EXPECT_EQ(record["reason"], "interrupted") << board.toStdString();
    }
    EXPECT_EQ(log.records.back()["totals"].toObject()["interrupted"], 2);
    EXPECT_NE(run.err.find("Прерывание"), std::string::npos);
    // Two complete transfers would give 2 * 1001 reports, so a smaller number shows that the stop
    // cut them short. The loop below then checks that what was sent consists of whole reports of
    // 65 bytes.
    EXPECT_LT(virtual_board::reports().size(), 2u * 1001);
    for (const auto& report : virtual_board::reports())
        EXPECT_EQ(report.buffer.size(), 65u);
    EXPECT_EQ(virtual_board::open_handle_count(), 0);
}

TEST_F(TavroFlashTest, ListShowsPathLabelSerialAndMode)
{
    // The second board has no serial number, so its column must show a dash and keep the tabs in
    // place for scripts that split the line. Listing needs no firmware file and ends with the
    // success status.
    virtual_board::attach({.path = "board-0", .serial_number = "SN0"});
    virtual_board::attach({.path = "board-1", .product_string = "Tavro FC"});

    const Output run = tavro_flash({"--list"});

    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED);
    EXPECT_EQ(run.out, "board-0\tАвтопилот (режим обновления)\tSN0\tрежим обновления\n"
                       "board-1\tTavro FC\t-\tне в режиме обновления\n");
}

// Station mode. The test's thread runs the watch; a driver thread plugs
// boards in and out once the watch has looked, and ends a watch without
// --count by Ctrl+C.
class TavroFlashWatchTest : public TavroFlashTest {
protected:
    // An upper limit for waits that normally end much sooner. It is reached when something is
    // broken, so a generous value costs nothing on a passing run and tolerates a slow machine.
    static constexpr auto BOUND = 30s;

    void SetUp() override
    {
        TavroFlashTest::SetUp();
        // A Ctrl+C raised after the watch has ended must not end the tests
        // (ignoring it would keep the watch from taking it too).
        previous_handler = std::signal(SIGINT, [](int) {});
    }
    // Undoes SetUp in reverse order, so the handler that was there before the test is back before
    // the shared board is reset.
    void TearDown() override
    {
        std::signal(SIGINT, previous_handler);
        TavroFlashTest::TearDown();
    }

    // Waits until the boards have been listed `looks` more times. The watch
    // lists them twenty times a second, takes an update's end in within two
    // polls (0.3 s) of the board's closing and starts a board 0.25 s after
    // it appeared.
    static constexpr int END_TAKEN = 20;
    // At 50 ms a look, the 20 looks above take about 1 s against the 0.3 s needed, and these 12
    // take about 0.6 s against 0.25 s. If the watch's polling or settling time changes, both
    // counts have to be checked again.
    static constexpr int SETTLED = 12;
    static bool listed(int looks)
    {
        // The count is taken at the moment of the call, so looks made earlier don't help. Counting
        // the watch's looks instead of sleeping ties the driver to the watch's progress: on a slow
        // machine both simply take longer. The result is false once BOUND has passed.
        const int seen = virtual_board::enumerations();
        return virtual_board::wait_until([&] { return virtual_board::enumerations() >= seen + looks; }, BOUND);
    }

    static bool written_and_closed(const std::string& path)
    {
        // Verification alone is too early, since the tool may still hold the device. The handle
        // count covers all boards together, so this works while no other board is being written.
        return virtual_board::wait_until(
            [&] { return virtual_board::bootloader(path).verified() && virtual_board::open_handle_count() == 0; },
            BOUND);
    }

    static std::size_t reports_to(const std::string& path)
    {
        // Counts the header as well as the data, so a complete write of 6400 bytes gives 1 + 100 =
        // 101 and a second write to the same path would give 202.
        const auto reports = virtual_board::reports();
        return std::count_if(reports.begin(), reports.end(), [&](const auto& r) { return r.path == path; });
    }

    static bool contains(const std::string& text, const std::string& pattern)
    {
        return QString::fromStdString(text).contains(QRegularExpression(QString::fromStdString(pattern)));
    }

    // Holds the handler found by SetUp until TearDown puts it back. The initial value is the
    // system's default action.
    void (*previous_handler)(int) = SIG_DFL;
};

TEST_F(TavroFlashWatchTest, ArrivingBoardsAreWrittenOnceAfterSettlingAndAttachedOnesAreLeftAlone)
{
    virtual_board::attach({.path = "before", .serial_number = "SN-B"});
    virtual_board::attach({.path = "running", .product_string = "Tavro FC"});
    // Set before the board exists, and tied to its path, so it takes effect once the driver
    // attaches board-2 and leaves the writes to board-1 alone.
    virtual_board::unplug_at_write(20, "board-2");
    const QString path = put("app.bin", fitting_image(64 * 100));
    // Written by the driver thread and read by the test after the join, which orders the two
    // accesses, so no lock is needed.
    std::chrono::steady_clock::time_point board_1_plugged;
    std::thread driver([&] {
        // A board attached before the first look would count as already present and be left alone,
        // and the watch would then wait for its count in vain. This wait makes board-1 an arrival.
        ASSERT_TRUE(listed(1)) << "the watch's first look";
        board_1_plugged = std::chrono::steady_clock::now();
        virtual_board::attach({.path = "board-1", .serial_number = "SN-1"});
        ASSERT_TRUE(written_and_closed("board-1"));
        virtual_board::attach({.path = "board-2", .serial_number = "SN-2"});  // unplugged at its 20th report
    });

    // A failed board counts towards --count too: board-1 succeeds, board-2 fails, and the watch
    // ends by itself without a signal.
    const Output run = tavro_flash({"--watch", "--count", "2", path});
    driver.join();

    EXPECT_EQ(run.run.status, EXIT_UPDATE_FAILED);
    EXPECT_TRUE(virtual_board::bootloader("before").data().empty());
    EXPECT_TRUE(virtual_board::bootloader("running").data().empty());
    EXPECT_EQ(reports_to("board-1"), 101u) << "one header and 100 data reports: written once";
    const auto reports = virtual_board::reports();
    const auto first_to_board_1 =
        std::find_if(reports.begin(), reports.end(), [](const auto& r) { return r.path == "board-1"; });
    ASSERT_NE(first_to_board_1, reports.end());
    // The plug time is taken before the board is attached, so the measured gap can't come out
    // shorter than the real one by the time the attaching takes.
    EXPECT_GE(first_to_board_1->written_at - board_1_plugged, BOARD_SETTLE) << "written once it has settled";
    EXPECT_EQ(virtual_board::open_handle_count(), 0);

    // Boards found at the start are named with the reason they are skipped, so an operator isn't
    // left waiting for them. One is in its bootloader and the other isn't, and their lines differ.
    EXPECT_NE(run.out.find("before: уже подключена, не записывается: Автопилот (режим обновления) (SN-B)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("running: уже подключена, не записывается: Tavro FC — не в режиме обновления\n"), std::string::npos);
    EXPECT_NE(run.out.find("board-1: Плата: Автопилот (режим обновления) (SN-1)\n"), std::string::npos);
    // The brackets hold the running totals of the watch at that moment. They read 1 and 0 after
    // the first board, then 1 and 1 on the line of the failed one.
    EXPECT_TRUE(contains(run.out, "\nboard-1: ok, [0-9.]+ с \\[записано: 1, не удалось: 0\\]\n")) << run.out;
    EXPECT_TRUE(contains(run.err, "\nboard-2: HID write: отправлено -1 байт из 65, [0-9.]+ с — плата отключена — "
                                  "подключите её в режиме обновления и начните заново \\[записано: 1, не удалось: 1\\]\n"))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("\nИтог: записано 1, не удалось 1: SN-2.\n")) << run.err;
}

TEST_F(TavroFlashWatchTest, BoardBackInItsBootloaderAfterItsSuccessIsNamedAndNotWrittenAgain)
{
    const QString path = put("app.bin", fitting_image(64 * 100));
    std::thread driver([&] {
        ASSERT_TRUE(listed(1));
        virtual_board::attach({.path = "board-1", .serial_number = "SN-1"});
        ASSERT_TRUE(written_and_closed("board-1"));
        // The success must be taken in before the board is pulled out and returns. Otherwise the
        // watch couldn't know that board-1-again is a board it has just written.
        ASSERT_TRUE(listed(END_TAKEN)) << "the watch has its success and sees it run its application";
        // Its application falls back to the bootloader, with a new path
        // (the system numbers it anew) and its own serial number.
        virtual_board::detach("board-1");
        // The path is new, so the serial number is what links this board to the earlier success.
        // It is attached right after the detach, which keeps it inside the window for a board that
        // came back.
        virtual_board::attach({.path = "board-1-again", .serial_number = "SN-1"});
        ASSERT_TRUE(listed(2));
        // One that never leaves its bootloader after its image.
        virtual_board::attach({.path = "board-2", .serial_number = "SN-2", .after_image = AfterImage::stay_in_bootloader});
        ASSERT_TRUE(written_and_closed("board-2"));
        ASSERT_TRUE(listed(END_TAKEN));
        // This watch has no --count, so it runs until Ctrl+C. The looks before it give the watch
        // time to notice board-2 and report it.
        std::raise(SIGINT);
    });

    const Output run = tavro_flash({"--watch", path});
    driver.join();

    // A board whose application didn't start is reported on the error stream, but its write
    // succeeded, so the status and the summary still count two successes and no failure.
    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED) << run.err;
    EXPECT_EQ(reports_to("board-1"), 101u);
    EXPECT_EQ(reports_to("board-1-again"), 0u);
    EXPECT_EQ(reports_to("board-2"), 101u);
    for (const char* board : {"board-1-again", "board-2"})
        EXPECT_NE(run.err.find(std::string(board) + ": снова в режиме обновления сразу после записи: приложение "
                                                    "платы не запустилось; повторно не записывается"),
                  std::string::npos)
            << board << "\n" << run.err;
    EXPECT_TRUE(run.out.ends_with("\nИтог: записано 2, не удалось 0.\n")) << run.out;
}

TEST_F(TavroFlashWatchTest, BoardIsRefusedWhileTheFileDiffersFromTheCheckedOne)
{
    const QByteArray image = fitting_image(64 * 100);
    const QString path = put("app.bin", image);
    QByteArray changed = image;
    // Flips one bit at offset 100, outside the eight bytes of the vector table. The size and the
    // vectors stay the same, so the refusal must come from comparing the content and not from the
    // fitness check.
    changed[100] = static_cast<char>(changed[100] ^ 0x01);
    std::thread driver([&] {
        ASSERT_TRUE(listed(1));
        virtual_board::attach({.path = "board-1"});
        ASSERT_TRUE(written_and_closed("board-1"));
        // The file is changed before board-2 is attached and after board-1 is closed, so the
        // change meets no write in progress and is in place when board-2 settles.
        put("app.bin", changed);
        virtual_board::attach({.path = "board-2"});
        // The original bytes may go back after the watch has dealt with board-2. Restoring them
        // earlier could let board-2 be written. Board-3 then shows that the same content is
        // accepted again, although the file was rewritten in between.
        ASSERT_TRUE(listed(SETTLED)) << "settled and refused";
        put("app.bin", image);
        virtual_board::attach({.path = "board-3"});
    });

    const QString log_path = dir.filePath("records.jsonl");
    // The refused board uses up one of the three counts, so written, refused and written end the
    // watch.
    const Output run = tavro_flash({"--watch", "--count", "3", "--log", log_path, path});
    driver.join();

    EXPECT_EQ(run.run.status, EXIT_UPDATE_FAILED);
    EXPECT_TRUE(virtual_board::bootloader("board-1").verified());
    EXPECT_EQ(reports_to("board-2"), 0u);
    EXPECT_TRUE(virtual_board::bootloader("board-3").verified());
    EXPECT_NE(run.err.find("board-2: не записывается: файл прошивки изменился после начала ожидания"),
              std::string::npos)
        << run.err;
    // A refusal is counted as not successful in the printed summary, while the log keeps it apart
    // under "refused".
    EXPECT_TRUE(run.err.ends_with("\nИтог: записано 2, не удалось 1: board-2.\n")) << run.err;
    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    std::map<QString, QJsonObject> devices = devices_by_path(log);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices["board-1"]["outcome"], "ok");
    EXPECT_EQ(devices["board-2"]["outcome"], "refused");
    EXPECT_TRUE(devices["board-2"]["text"].toString().startsWith("не записывается: файл прошивки изменился"));
    EXPECT_EQ(devices["board-2"]["reason"], "file-changed");
    EXPECT_EQ(log.of_kind("device-start").size(), 2u) << "a refused board never starts";
    EXPECT_EQ(devices["board-3"]["outcome"], "ok");
    EXPECT_EQ(devices["board-3"]["times_in_run"], 1) << "without a serial number every board is new";
    EXPECT_EQ(log.records.back()["totals"].toObject()["refused"], 1);
}

// A board written, unplugged and plugged back in after the came-back window
// is written again and counted apart; the summary names the failed board
// and each failure rings the bell.
TEST_F(TavroFlashWatchTest, ABoardPluggedBackIsWrittenAgainAndCountedApart)
{
    virtual_board::unplug_at_write(20, "board-2");
    const QString path = put("app.bin", fitting_image(64 * 100));
    std::thread driver([&] {
        ASSERT_TRUE(listed(1));
        virtual_board::attach({.path = "board-1", .serial_number = "SN-1"});
        ASSERT_TRUE(written_and_closed("board-1"));
        ASSERT_TRUE(listed(END_TAKEN));
        // The time away is measured in looks from here on: the window divided by 50 ms gives the
        // looks that fit in it, and ten more add about half a second. Coming back sooner would
        // make the board one whose application didn't start, and it wouldn't be written.
        virtual_board::detach("board-1");
        // 20 looks a second at most: past the came-back window.
        ASSERT_TRUE(listed(static_cast<int>(BOARD_CAME_BACK_WINDOW / 50ms) + 10));
        virtual_board::attach({.path = "board-1-again", .serial_number = "SN-1"});
        ASSERT_TRUE(written_and_closed("board-1-again"));
        virtual_board::attach({.path = "board-2", .serial_number = "SN-2"});  // unplugged at its 20th report
    });

    const QString log_path = dir.filePath("records.jsonl");
    // The three counts are board-1, the same board under its new path, and the failing board-2, so
    // a repeated write counts like a first one.
    const Output run = tavro_flash({"--watch", "--count", "3", "--bell", "--log", log_path, path});
    driver.join();

    EXPECT_EQ(run.run.status, EXIT_UPDATE_FAILED);
    EXPECT_EQ(reports_to("board-1-again"), 101u);
    EXPECT_TRUE(run.err.ends_with("\nИтог: записано 2 (из них повторно 1), не удалось 1: SN-2.\n")) << run.err;
    // Two successes and one failure must give a single bell character, so a success stays silent
    // on the error stream.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\a'), 1) << run.err;
    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    std::map<QString, QJsonObject> devices = devices_by_path(log);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices["board-1"]["times_in_run"], 1);
    // The number follows the serial number and not the path, so the second write of SN-1 is 2
    // although board-1-again is a path the run hasn't seen before.
    EXPECT_EQ(devices["board-1-again"]["times_in_run"], 2);
    EXPECT_EQ(devices["board-1-again"]["outcome"], "ok");
    EXPECT_EQ(devices["board-2"]["outcome"], "failed");
    // The repeated write is contained in ok and not added to it: ok 2 and failed 1 make the three
    // writes, and written_again says how many of the two were repeats.
    EXPECT_EQ(log.records.back()["totals"].toObject(),
              (QJsonObject{{"ok", 2}, {"written_again", 1}, {"failed", 1}, {"refused", 0}, {"interrupted", 0}}));
}

// --json: the records on the output in place of the human lines.
TEST_F(TavroFlashTest, JsonGivesTheRecordsInPlaceOfTheLines)
{
    virtual_board::attach({.path = "board-0", .serial_number = "SN0"});
    const QString path = put("app.bin", fitting_image(64 * 10));

    const Output run = tavro_flash({"--json", path});

    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    // The whole output has to parse as records, so a single human-readable line mixed into it
    // would be reported as a fault. The four records are the run's start, the device's start, its
    // end and the run's end.
    const RecordLog log = read_record_text(run.out, dir.filePath("out.jsonl"));
    EXPECT_TRUE(log.valid) << log.faults << run.out;
    ASSERT_EQ(log.records.size(), 4u) << run.out;
    EXPECT_EQ(log.records[1]["record"], "device-start");
    EXPECT_EQ(log.records[2]["outcome"], "ok");
    EXPECT_EQ(log.records[2]["device"].toObject()["serial"], "SN0");
    EXPECT_EQ(log.records[3]["status"], EXIT_ALL_UPDATED);
}

TEST_F(TavroFlashWatchTest, WatchThatStartedNothingEndsWithTwo)
{
    const QString path = put("app.bin", fitting_image(64 * 100));
    std::thread driver([&] {
        // The signal waits for the first look, so it reaches a watch that is running. Raised
        // earlier, it could arrive before the tool has set itself up to take it.
        ASSERT_TRUE(listed(1));
        std::raise(SIGINT);
    });

    const Output run = tavro_flash({"--watch", path});
    driver.join();

    // An interrupted watch that wrote nothing reports the same status as a refused command line,
    // so a script can tell it from a successful shift. The summary with two zeros is still printed
    // on the output.
    EXPECT_EQ(run.run.status, EXIT_NOTHING_STARTED);
    EXPECT_TRUE(run.out.ends_with("\nИтог: записано 0, не удалось 0.\n")) << run.out;
    EXPECT_TRUE(run.err.empty()) << "no update to stop: " << run.err;
}

}  // namespace
