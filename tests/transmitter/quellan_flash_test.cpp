// quellan-flash run as a function against virtual transmitters, with short
// time-outs; in station mode (--watch) a thread of the test takes
// transmitters off the line and puts new ones on as the events on the line
// let it.

#include "c_format.h"
#include "flash_request.h"
#include "firmware_tools.h"
#include "quellan_flash_console.h"
#include "record_log.h"
#include "virtual_transmitter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Command = VirtualTransmitter::Command;
using Fault = VirtualTransmitter::Fault;
using Event = VirtualTransmitter::Event;

// Short time-outs; the pseudo-terminals carry bytes at once, so no reply can
// be told by its time.
const SerialTiming SHORT_TIMING{.read_timeout = 500ms, .retry_pause = 10ms, .byte_time = 0ns};

// What one run leaves behind: the status and per-port results that the function returned, and the
// text it put on the two streams, kept apart so that a test can tell where a message went.
struct Output {
    ConsoleRun run;
    std::string out;
    std::string err;
};

// The size is the seed, so a given size yields the same bytes in each call and in each run of the
// tests, and a failure can be repeated. The cast keeps the low eight bits of a generated number.
QByteArray random_image(qsizetype size)
{
    std::mt19937 generator(static_cast<unsigned>(size));
    QByteArray image(size, '\0');
    for (char& byte : image)
        byte = static_cast<char>(generator());
    return image;
}

// Counts the commands that reached the transmitter; events of another kind add 0, since the
// comparison yields false. A result of 0 proves that the run did not even ping.
std::size_t requests(const VirtualTransmitter& transmitter)
{
    std::size_t count = 0;
    for (const Event& event : transmitter.events())
        count += event.kind == Event::Kind::request;
    return count;
}

// Gives a test its own folder for firmware files and logs, and a way to run the tool in this
// process and catch what it prints.
class QuellanFlashTest : public ::testing::Test {
protected:
    // The file is closed, and its bytes flushed, when `file` goes out of scope at the return, so a
    // run started with the returned path reads the whole content. A second call with the same name
    // replaces the earlier file.
    QString put(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // Makes a second name for an existing file. The two paths differ as text, so a check that
    // compares paths would take them for two files; it has to compare the files themselves.
    QString hard_link(const QString& target, const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_EQ(link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        return path;
    }

    // Opening a FIFO for reading blocks until somebody opens it for writing, and here nobody does.
    // A run that opened it before looking at its type would hang instead of reporting an error.
    QString make_fifo(const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    // Plain output, as into a pipe.
    static Output quellan_flash(QStringList arguments, const PortLister& ports = [] { return std::vector<std::string>{}; })
    {
        std::ostringstream out;
        std::ostringstream err;
        ConsoleScreen screen(out, err, false);
        // The program's name takes index 0, as in argv, so the callers list just the real
        // arguments.
        arguments.prepend("quellan-flash");
        // The two texts start empty and are filled in after the run has returned, when the streams
        // hold the whole output.
        Output result{run_quellan_flash(arguments, screen, SHORT_TIMING, ports), {}, {}};
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // Removed with its content when the fixture is destroyed. GoogleTest builds a new fixture for
    // each test, so equal file names in two tests do not meet.
    QTemporaryDir dir;
};

TEST_F(QuellanFlashTest, TwoTransmittersAtOnceTheSilentOneFailsAlone)
{
    VirtualTransmitter good;
    VirtualTransmitter silent;
    silent.add_fault({Command::ping, 1, 1, Fault::silence});
    const QByteArray image = random_image(40000);
    const QString path = put("i6.bin", image);
    const QString good_port = QString::fromStdString(good.port_path());
    const QString silent_port = QString::fromStdString(silent.port_path());

    const QString log_path = dir.filePath("records.jsonl");

    // The silent port is named first. Results follow the order of the arguments, so index 0 below
    // is the failure and index 1 the success, whichever update ends first.
    const Output run = quellan_flash({"--port", silent_port, "--port", good_port, "--log", log_path, path});

    EXPECT_EQ(run.run.status, EXIT_UPDATE_FAILED);
    const auto flash = good.flash();
    // The image lies in flash from START_ADDRESS on. Both sides are compared as unsigned bytes:
    // where char is signed, a sent 0xF0 is -16 and would not equal the kept 240.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + START_ADDRESS,
                           [](char sent, std::uint8_t kept) { return static_cast<std::uint8_t>(sent) == kept; }));
    ASSERT_EQ(run.run.results.size(), 2u);
    EXPECT_EQ(run.run.results[0].error_text, "Таймаут чтения ответа");
    EXPECT_TRUE(run.run.results[1].ok);
    // Both updates write to the same streams, and their lines may mix, so a line is told by the
    // port path in front of it.
    const std::string g = good.port_path() + ": ";
    const std::string s = silent.port_path() + ": ";
    EXPECT_NE(run.out.find(g + "Готово. Пульт перезапущен.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(g + "ok, "), std::string::npos);
    EXPECT_NE(run.err.find(s + "Ошибка: Таймаут чтения ответа\n"), std::string::npos) << run.err;
    // The elapsed seconds differ from run to run, so a pattern stands for them; the port path is
    // escaped so that none of its characters acts as a pattern.
    EXPECT_TRUE(QString::fromStdString(run.err).contains(
        QRegularExpression(QRegularExpression::escape(QString::fromStdString(s))
                           + "Таймаут чтения ответа, [0-9.]+ с — проверьте режим прошивки пульта, кабель и порт\n")))
        << run.err;
    // With a failure in the run the closing summary goes to the error stream and ends with the
    // failed port; when all ports succeed it closes the normal output, as the next test shows.
    EXPECT_TRUE(run.err.ends_with("; не удалось: " + silent.port_path() + ".\n")) << run.err;

    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    const std::vector<QJsonObject> devices = log.of_kind("device");
    ASSERT_EQ(devices.size(), 2u);
    for (const QJsonObject& record : devices) {
        // The records are told apart by the port they name, not by their position, so the checks
        // hold in whatever order the updates were logged.
        const QString port = record["device"].toObject()["port"].toString();
        SCOPED_TRACE(port.toStdString());
        EXPECT_EQ(record["outcome"], port == good_port ? "ok" : "failed");
        EXPECT_EQ(record["text"], port == good_port ? "Готово. Пульт перезапущен." : "Таймаут чтения ответа");
        // A successful record has no "reason" at all: looking up a missing key in a const
        // QJsonObject gives Undefined, which differs from null and from an empty string.
        EXPECT_EQ(record["reason"], port == good_port ? QJsonValue(QJsonValue::Undefined) : QJsonValue("timeout"));
        // A plain binary file is the image itself, so both sizes are 40000.
        EXPECT_EQ(record["file"].toObject()["size"], 40000);
        EXPECT_EQ(record["image"].toObject()["size"], 40000);
        EXPECT_EQ(record["device"].toObject(), (QJsonObject{{"port", port}})) << "a pseudo-terminal has no adapter";
    }
    EXPECT_EQ(log.of_kind("device-start").size(), 2u);
    // The last record closes the log with the same number that the run returned as its status.
    EXPECT_EQ(log.records.back()["status"], EXIT_UPDATE_FAILED);
}

TEST_F(QuellanFlashTest, PlainOutputShowsEachStepAndProgressEveryTenPercent)
{
    VirtualTransmitter transmitter;
    const QString path = put("i6.bin", random_image(40960));
    const std::string p = transmitter.port_path() + ": ";

    const Output run = quellan_flash({"--port", QString::fromStdString(transmitter.port_path()), path});

    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    // Every line in the order it happened. 160 chunks of 256 bytes: every
    // 16th reaches the next 10 %, and only those are shown.
    std::string progress;
    // The third round, for example, expects "12288 / 40960 байт (30.0%)", which is reached after
    // 48 chunks.
    for (int tenth = 1; tenth <= 10; ++tenth)
        progress += p + std::to_string(tenth * 4096) + " / 40960 байт (" + std::to_string(tenth * 10) + ".0%)\n";
    // The whole output is compared, so an extra, missing or displaced line fails the test. The
    // duration cannot be known beforehand; it is taken from the result and formatted to one
    // decimal.
    EXPECT_EQ(run.out, p + "Файл: " + path.toStdString() + "\n" + p + "Размер: 40960 байт (40.00 КБ)\n" + p + "Порт: "
                           + transmitter.port_path() + "\n" + p + "Пинг пульта...\n" + p
                           + "Пульт в режиме прошивки. Начинаю запись.\n" + progress + p
                           + "Запись завершена. Перезапуск пульта...\n" + p + "Готово. Пульт перезапущен.\n" + p + "ok, "
                           + c_fixed(run.run.results.at(0).seconds, 1) + " с\nИтог: обновлено 1 из 1.\n");
}

// One command line that must be refused. The arguments may hold words in capitals that the test
// replaces with real paths, because the port and the folder exist only once the test runs.
struct RefusalCase {
    const char* name;
    // "PORT": the virtual transmitter; "GOOD": a 36 KB file; "SMALL": one byte
    // less; "TEXT": 36 KB of text; "UTF16": 40,000 bytes of UTF-16 text with
    // its mark, "UTF16BE": without; "FIFO": a FIFO no one writes to; "LINK":
    // a hard link to the 36 KB file.
    QStringList arguments;
    std::string error;  // the start of the first error line, after "quellan-flash: "; DIR: the files' folder

    // GoogleTest finds this function by the argument's type and prints the case's name with a
    // failure; without it the parameter would be shown as raw bytes.
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

// The fixture already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class QuellanFlashRefusal : public QuellanFlashTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(QuellanFlashRefusal, WritesNothingAndExitsWithTwo)
{
    const RefusalCase& c = GetParam();
    VirtualTransmitter transmitter;
    // The smallest accepted size, so that a case using this file is refused for the reason it
    // names and not for the file's size.
    const QByteArray image = random_image(MIN_FIRMWARE_SIZE);
    const QString good = put("good.bin", image);
    // A line has 27 characters, so 740 of them make 19,980 characters or 39,960 bytes of UTF-16,
    // two more with the mark. That lies between the size limits, which leaves the text itself as
    // the reason for the refusal.
    const QString prose = QString("Прошивка пульта, заметки.\r\n").repeated(740);
    QStringList arguments;
    // Words that match none of the names pass through unchanged, such as options and paths that do
    // not exist. A special file is made just for the case that names it. "PORT" gives the same
    // path each time, which is what SamePortTwice relies on. The "TEXT" file holds 2304 lines of
    // 17 bytes, 39,168 bytes, so its size is acceptable too.
    for (const QString& argument : c.arguments)
        arguments.append(argument == "PORT"      ? QString::fromStdString(transmitter.port_path())
                         : argument == "GOOD"    ? good
                         : argument == "SMALL"   ? put("small.bin", random_image(MIN_FIRMWARE_SIZE - 1))
                         : argument == "TEXT"    ? put("text.bin", QByteArray("0123456789abcdef\n").repeated(2304))
                         : argument == "UTF16"   ? put("utf16.bin", firmware_tools::utf16_text(prose, true, true))
                         : argument == "UTF16BE" ? put("utf16be.bin", firmware_tools::utf16_text(prose, false, false))
                         : argument == "FIFO"    ? make_fifo("fifo.bin")
                         : argument == "LINK"    ? hard_link(good, "link.jsonl")
                                                 : argument);

    const Output run = quellan_flash(arguments);
    // This matters most where --log leads to the firmware, directly or through the hard link: a
    // log opened and written before the check would have changed these bytes.
    EXPECT_EQ(firmware_tools::file_bytes(good), image) << "the firmware file changed";

    EXPECT_EQ(run.run.status, EXIT_NOTHING_STARTED);
    // The folder's name is new in each run, so the expected texts carry DIR in its place.
    const std::string error = QString::fromStdString(c.error).replace("DIR", dir.path()).toStdString();
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a prefix test. An expected text that ends in a line break fixes the whole first line; the
    // others leave the rest open, such as the system's own words after a path.
    EXPECT_EQ(run.err.rfind("quellan-flash: " + error, 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Holds for PortThatCannotBeOpened too: one of its two ports works, yet it must not be asked
    // anything when the other cannot be opened.
    EXPECT_EQ(requests(transmitter), 0u);
}

// The last argument turns a case's name into the end of the test's name, so names must be unique
// and made of letters and digits. The size in FileTooSmall is 36 × 1024 - 1 = 36863.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuellanFlashRefusal,
    ::testing::Values(
        RefusalCase{"UnknownOption", {"--port", "PORT", "--fast", "GOOD"}, "Неизвестный параметр: --fast"},
        RefusalCase{"NoPort", {"GOOD"}, "Не указан порт"},
        RefusalCase{"NoFile", {"--port", "PORT"}, "Не указан файл прошивки"},
        RefusalCase{"SamePortTwice", {"--port", "PORT", "--port", "PORT", "GOOD"}, "Порт указан дважды"},
        RefusalCase{"WatchWithoutPort", {"--watch", "GOOD"}, "Не указан порт"},
        RefusalCase{"CountWithoutWatch", {"--port", "PORT", "--count", "2", "GOOD"},
                    "--count действует только вместе с --watch"},
        RefusalCase{"PortThatCannotBeOpened", {"--port", "PORT", "--port", "/dev/no-such-port", "GOOD"},
                    "Не удалось открыть порт /dev/no-such-port: "},
        RefusalCase{"MissingFile", {"--port", "PORT", "/no/such.bin"}, "Не удалось прочитать файл /no/such.bin: "},
        RefusalCase{"FileTooSmall", {"--port", "PORT", "SMALL"},
                    "Ошибка: Размер файла слишком мал (36863 байт). Минимум 36 КБ."},
        RefusalCase{"Text", {"--port", "PORT", "TEXT"},
                    "Файл не подходит: DIR/text.bin: похоже на текст, а не на прошивку"},
        RefusalCase{"Fifo", {"--port", "PORT", "FIFO"},
                    "Не удалось прочитать файл DIR/fifo.bin: это именованный канал (FIFO), а не обычный файл\n"},
        RefusalCase{"FifoWatched", {"--watch", "--port", "PORT", "FIFO"},
                    "Не удалось прочитать файл DIR/fifo.bin: это именованный канал (FIFO), а не обычный файл\n"},
        RefusalCase{"Utf16TextWithItsMark", {"--port", "PORT", "UTF16"},
                    "Файл не подходит: DIR/utf16.bin: это текст в кодировке UTF-16 LE, а не прошивка.\n"},
        RefusalCase{"Utf16TextWithoutAMark", {"--port", "PORT", "UTF16BE"},
                    "Файл не подходит: DIR/utf16be.bin: это текст в кодировке UTF-16 BE, а не прошивка.\n"},
        RefusalCase{"LogIsTheFirmware", {"--log", "GOOD", "--port", "PORT", "GOOD"},
                    "Журнал DIR/good.bin — это файл прошивки DIR/good.bin"},
        RefusalCase{"LogIsAHardLinkToTheFirmware", {"--log", "LINK", "--port", "PORT", "GOOD"},
                    "Журнал DIR/link.jsonl — это файл прошивки DIR/good.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuellanFlashTest, ListShowsThePortsAsTheWindowDoes)
{
    // Listing needs neither a port nor a file among the arguments, and the lister's order is kept,
    // not sorted: ttyUSB0 stays ahead of ttyS0.
    const Output run = quellan_flash({"--list"}, [] { return std::vector<std::string>{"ttyUSB0", "ttyS0"}; });
    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED);
    EXPECT_EQ(run.out, "ttyUSB0\nttyS0\n");

    // The default lister returns nothing. Finding no ports is no failure: the note goes to the
    // error stream, and the status stays that of success.
    const Output none = quellan_flash({"--list"});
    EXPECT_EQ(none.run.status, EXIT_ALL_UPDATED);
    EXPECT_EQ(none.err, "— порты не найдены —\n");
}

// The events after the last one that `found` picks, or all of them.
std::vector<Event> after_last(const std::vector<Event>& events, const std::function<bool(const Event&)>& found)
{
    // The base of a reverse iterator points one past the element it found, so the match itself is
    // left out: with B the last match in A B C D, the result is C D. Without a match, base() is
    // begin() and the result has as many elements as the input, which callers use to recognise
    // that case.
    const auto last = std::find_if(events.rbegin(), events.rend(), found);
    return {last.base(), events.end()};
}

// The command is compared only for events that are requests.
bool is_request(const Event& event, Command command)
{
    return event.kind == Event::Kind::request && event.command == command;
}

std::size_t count_of(const std::vector<Event>& events, const std::function<bool(const Event&)>& found)
{
    return std::count_if(events.begin(), events.end(), found);
}

// The longest that a driver thread waits for one condition; a wait that runs past it fails the
// test.
constexpr auto WATCH_BOUND = 30s;

TEST_F(QuellanFlashTest, WatchWritesEachTransmitterThatAnswersAfterTheLineFellSilent)
{
    VirtualTransmitter transmitter;
    const QByteArray image = random_image(40000);
    const QString path = put("i6.bin", image);
    // The run below does not return before two updates are done, so the change of transmitters has
    // to come from a second thread that follows the events on the line.
    std::thread driver([&] {
        // The first one answers from the start and is written; after its
        // restart the line is silent until a ping has found it so.
        ASSERT_TRUE(transmitter.wait_for(
            [](const auto& events) {
                // A result shorter than the full list means that a restart has happened. After
                // ping, chunk, restart it is empty, which is shorter but holds no ping, so the
                // wait goes on; the next ping makes the count 1 and ends it.
                const auto since_restart = after_last(events, [](const Event& e) { return is_request(e, Command::restart); });
                return since_restart.size() < events.size()
                    && count_of(since_restart, [](const Event& e) { return is_request(e, Command::ping); }) > 0;
            },
            WATCH_BOUND));
        transmitter.plug_in();
    });

    const QString log_path = dir.filePath("records.jsonl");
    // With --count 2 the watch ends by itself after the second update; otherwise it would go on
    // looking for transmitters.
    const Output run = quellan_flash({"--watch", "--port", QString::fromStdString(transmitter.port_path()), "--count",
                                      "2", "--log", log_path, path});
    // The thread uses locals of this test by reference, and destroying a thread that was not
    // joined terminates the process, so the join comes before the checks.
    driver.join();

    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED) << run.err;
    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    const std::vector<QJsonObject> devices = log.of_kind("device");
    ASSERT_EQ(devices.size(), 2u);
    for (const QJsonObject& record : devices) {
        EXPECT_EQ(record["outcome"], "ok");
        EXPECT_EQ(record["times_in_run"], 1) << "a transmitter has no serial number: each is new";
    }
    EXPECT_NE(devices[0]["device_run"], devices[1]["device_run"]) << "the same port twice, two updates";
    const auto events = transmitter.events();
    // A restart is requested at the end of a completed update, so two of them mean two whole
    // updates and not one update with retries.
    EXPECT_EQ(count_of(events, [](const Event& e) { return is_request(e, Command::restart); }), 2u);
    const auto flash = transmitter.flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + START_ADDRESS,
                           [](char sent, std::uint8_t kept) { return static_cast<std::uint8_t>(sent) == kept; }))
        << "the second transmitter has the image";
    const std::string p = transmitter.port_path() + ": ";
    EXPECT_NE(run.out.find(p + "пульт ответил, запись начата\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[записано: 2, не удалось: 0]\n"), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("\nИтог: записано 2, не удалось 0.\n")) << run.out;
}

TEST_F(QuellanFlashTest, WatchTriesAPortAgainAfterAFailureOnlyOnceItHasFallenSilent)
{
    VirtualTransmitter transmitter;
    // The first transmitter's first chunk is lost every time it is sent: that
    // update fails, and the transmitter goes on answering in its bootloader.
    transmitter.add_fault({Command::chunk, 1, 4, Fault::lose});
    const QByteArray image = random_image(40000);
    const QString path = put("i6.bin", image);
    std::thread driver([&] {
        // Gives 0 until a chunk has been lost. Each further loss moves the starting point on, so
        // pings count from the last loss.
        const auto answered_pings_since_failure = [](const std::vector<Event>& events) {
            const auto since = after_last(events, [](const Event& e) { return e.kind == Event::Kind::lost; });
            return since.size() < events.size() ? count_of(since, [](const Event& e) { return is_request(e, Command::ping); })
                                                : 0;
        };
        // Pinged three times after the failure, answering: it is not written again.
        ASSERT_TRUE(transmitter.wait_for([&](const auto& events) { return answered_pings_since_failure(events) >= 3; },
                                         WATCH_BOUND));
        // Once pulled out, the transmitter cannot take a ping, which is then noted as lost.
        // Waiting for that event before plugging in makes sure that the watch has met a silent
        // line; plugging in earlier could go unnoticed.
        transmitter.pull_out();
        ASSERT_TRUE(transmitter.wait_for(
            [](const auto& events) { return !events.empty() && events.back().kind == Event::Kind::lost; }, WATCH_BOUND))
            << "a ping finds nobody";
        transmitter.plug_in();
    });

    const Output run = quellan_flash({"--watch", "--port", QString::fromStdString(transmitter.port_path()), "--count",
                                      "2", path});
    driver.join();

    // One failed update decides the status, even though a later one on the same port succeeded.
    EXPECT_EQ(run.run.status, EXIT_UPDATE_FAILED);
    const auto events = transmitter.events();
    // The first plugged_in event divides the run. Before it there may be just one write request,
    // that of the failed update, although the transmitter went on answering pings.
    const auto plugged_in =
        std::find_if(events.begin(), events.end(), [](const Event& e) { return e.kind == Event::Kind::plugged_in; });
    EXPECT_EQ(std::count_if(events.begin(), plugged_in, [](const Event& e) { return is_request(e, Command::write_request); }),
              1)
        << "one update before the silence";
    const auto flash = transmitter.flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + START_ADDRESS,
                           [](char sent, std::uint8_t kept) { return static_cast<std::uint8_t>(sent) == kept; }));
    // The counts in brackets are those at the moment of the failure, so nothing is written yet;
    // the closing line below counts the later success as well.
    EXPECT_TRUE(QString::fromStdString(run.err).contains(QRegularExpression(
        ": Таймаут чтения ответа, [0-9.]+ с — проверьте режим прошивки пульта, кабель и порт \\[записано: 0, "
        "не удалось: 1\\]\n")))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("\nИтог: записано 1, не удалось 1: " + transmitter.port_path() + ".\n")) << run.err;
}

}  // namespace
