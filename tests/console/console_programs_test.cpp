// The console programs as built, run as a script would run them: options,
// exit statuses, a whole update on a pseudo-terminal, on a terminal and into
// a pipe, the signals that stop it, and a user the system refuses.

#include "child_program.h"
#include "record_log.h"
#include "virtual_transmitter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

using Command = VirtualTransmitter::Command;
using Event = VirtualTransmitter::Event;

constexpr int BOUND_MS = 60000;

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts a program with the virtual board in place of the system hidapi, in
// the C locale of scripts, where the programs speak Russian.
void start(QProcess& process, const QString& program, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", VIRTUAL_HIDAPI);
    environment.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(BOUND_MS));
}

Finished wait_finished(QProcess& process)
{
    EXPECT_TRUE(process.waitForFinished(BOUND_MS)) << "the program did not end";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

Finished run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    start(process, program, arguments);
    return wait_finished(process);
}

QString transmitter_image(const QTemporaryDir& dir)
{
    std::mt19937 generator(1);
    QByteArray image(40000, '\0');
    for (char& byte : image)
        byte = static_cast<char>(generator());
    QFile file(dir.filePath("i6.bin"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    return file.fileName();
}

struct OptionCase {
    const char* name;
    const char* program;
    QStringList arguments;  // "FILE" stands for an existing file
    int status;
    std::string out_start;
    std::string err_start;

    friend void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }
};

class ConsoleOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ConsoleOptions, ExitStatusAndFirstWords)
{
    const OptionCase& c = GetParam();
    QTemporaryDir dir;
    QStringList arguments = c.arguments;
    arguments.replaceInStrings("FILE", transmitter_image(dir));

    const Finished finished = run(c.program, arguments);

    EXPECT_EQ(finished.status, c.status) << finished.err;
    EXPECT_EQ(finished.out.substr(0, c.out_start.size()), c.out_start) << finished.out;
    EXPECT_EQ(finished.err.substr(0, c.err_start.size()), c.err_start) << finished.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleOptions,
    ::testing::Values(
        OptionCase{"TavroHelp", TAVRO_FLASH, {"--help"}, 0, "Использование: tavro-flash", ""},
        OptionCase{"TavroShortHelp", TAVRO_FLASH, {"-h"}, 0, "Использование: tavro-flash", ""},
        OptionCase{"TavroVersion", TAVRO_FLASH, {"--version"}, 0, "tavro-flash " LOADERS_VERSION "\nCopyright ", ""},
        OptionCase{"TavroUnknownOption", TAVRO_FLASH, {"-x", "FILE"}, 2, "",
                   "tavro-flash: Неизвестный параметр: -x\nСправка: tavro-flash --help\n"},
        OptionCase{"TavroMissingValue", TAVRO_FLASH, {"FILE", "--serial"}, 2, "",
                   "tavro-flash: Не указано значение параметра --serial\nСправка: tavro-flash --help\n"},
        OptionCase{"TavroList", TAVRO_FLASH, {"--list"}, 0,
                   "virtual-board-0\tАвтопилот (режим обновления)\tVB000001\tрежим обновления\n", ""},
        OptionCase{"TavroDeviceNotAttached", TAVRO_FLASH, {"--device", "/dev/hidraw99", "FILE"}, 2, "",
                   "tavro-flash: Плата не подключена: /dev/hidraw99\n"},
        OptionCase{"TavroMissingFile", TAVRO_FLASH, {"/no/such.bin"}, 2, "",
                   "tavro-flash: Не удалось прочитать файл /no/such.bin: Нет такого файла или каталога\n"},
        OptionCase{"TavroFolder", TAVRO_FLASH, {"/"}, 2, "", "tavro-flash: Не удалось прочитать файл /: Это каталог\n"},
        OptionCase{"TavroImageDoesNotFit", TAVRO_FLASH, {"FILE"}, 2, "", "tavro-flash: Файл не подходит: "},
        OptionCase{"QuellanHelp", QUELLAN_FLASH, {"--help"}, 0, "Использование: quellan-flash", ""},
        OptionCase{"QuellanShortHelp", QUELLAN_FLASH, {"-h"}, 0, "Использование: quellan-flash", ""},
        OptionCase{"QuellanVersion", QUELLAN_FLASH, {"--version"}, 0, "quellan-flash " LOADERS_VERSION "\nCopyright ", ""},
        OptionCase{"QuellanNothingGiven", QUELLAN_FLASH, {}, 2, "", "quellan-flash: Не указан файл прошивки\n"},
        OptionCase{"QuellanMissingValue", QUELLAN_FLASH, {"FILE", "--port"}, 2, "",
                   "quellan-flash: Не указано значение параметра --port\nСправка: quellan-flash --help\n"},
        OptionCase{"QuellanValueNotTaken", QUELLAN_FLASH, {"--list=all"}, 2, "",
                   "quellan-flash: Параметр --list не принимает значения\nСправка: quellan-flash --help\n"},
        OptionCase{"QuellanMissingFile", QUELLAN_FLASH, {"--port", "ttyUSB9", "/no/such.bin"}, 2, "",
                   "quellan-flash: Не удалось прочитать файл /no/such.bin: Нет такого файла или каталога\n"},
        OptionCase{"QuellanPortCannotOpen", QUELLAN_FLASH, {"--port", "/dev/no-such-port", "FILE"}, 2, "",
                   "quellan-flash: Не удалось открыть порт /dev/no-such-port: Порт не найден\n"},
        // The same front ends in English.
        OptionCase{"TavroHelpInEnglish", TAVRO_FLASH, {"--lang", "en", "--help"}, 0,
                   "Usage: tavro-flash [--device PATH | --serial SN | --all]\n", ""},
        OptionCase{"TavroUnknownOptionInEnglish", TAVRO_FLASH, {"--lang=en", "-x", "FILE"}, 2, "",
                   "tavro-flash: Unknown option: -x\nHelp: tavro-flash --help\n"},
        OptionCase{"TavroListInEnglish", TAVRO_FLASH, {"--list", "--lang=en"}, 0,
                   "virtual-board-0\tAutopilot (update mode)\tVB000001\tupdate mode\n", ""},
        OptionCase{"TavroImageDoesNotFitInEnglish", TAVRO_FLASH, {"--lang=en", "FILE"}, 2, "",
                   "tavro-flash: File not suitable: "},
        OptionCase{"QuellanHelpInEnglish", QUELLAN_FLASH, {"--lang=en", "--help"}, 0,
                   "Usage: quellan-flash --port NAME [--port NAME …] [--verbose]\n", ""},
        OptionCase{"QuellanMissingFileInEnglish", QUELLAN_FLASH, {"--lang=en", "--port", "ttyUSB9", "/no/such.bin"}, 2,
                   "", "quellan-flash: Cannot read the file /no/such.bin: No such file or directory\n"},
        OptionCase{"QuellanPortCannotOpenInEnglish", QUELLAN_FLASH,
                   {"--lang=en", "--port", "/dev/no-such-port", "FILE"}, 2, "",
                   "quellan-flash: Cannot open the port /dev/no-such-port: Port not found\n"}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (const QString& line : QString::fromStdString(text).split(u'\n', Qt::SkipEmptyParts))
        lines.push_back(line.toStdString());
    return lines;
}

TEST(ConsolePrograms, HelpFitsEightyColumnsAndVersionNamesCopyrightAndLicence)
{
    for (const char* program : {TAVRO_FLASH, QUELLAN_FLASH}) {
        SCOPED_TRACE(program);
        const Finished help = run(program, {"--help"});
        for (const std::string& line : lines_of(help.out))
            EXPECT_LE(QString::fromStdString(line).size(), 80) << line;

        const std::vector<std::string> version = lines_of(run(program, {"--version"}).out);
        ASSERT_EQ(version.size(), 5u);
        EXPECT_EQ(version[0], QFileInfo(program).fileName().toStdString() + " " LOADERS_VERSION);
        EXPECT_EQ(version[1], "Copyright (c) 2026 The STM_Tavro_Loader and Quellan_Loader authors");
        EXPECT_EQ(version[2], "Лицензия MIT: <https://opensource.org/license/mit>.");
    }
}

TEST(ConsolePrograms, TheFirstListingSeesEveryBoardOfThePlugFolder)
{
    QTemporaryDir boards;
    for (const char* name : {"board-a", "board-b", "board-c"})
        ASSERT_TRUE(QFile(boards.filePath(name)).open(QIODevice::WriteOnly));
    // The folder was once read only after the program had listed.
    for (int run_number = 0; run_number < 3; ++run_number) {
        const ChildOutput output = run_child({{TAVRO_FLASH, "--list"},
                                              {{"LD_PRELOAD", VIRTUAL_HIDAPI},
                                               {"VIRTUAL_BOARD_PLUG_DIR", boards.path().toStdString()}}});
        EXPECT_EQ(output.status, 0);
        EXPECT_EQ(lines_of(output.out).size(), 3u) << output.out;
    }
}

TEST(ConsolePrograms, QuellanFlashUpdatesAVirtualTransmitterOnAPseudoTerminal)
{
    // At 115200 baud: the program trusts no reply that comes back sooner
    // than a real line could carry it.
    VirtualTransmitter transmitter({.pace = true});
    QTemporaryDir dir;
    const QString image = transmitter_image(dir);

    const Finished finished = run(QUELLAN_FLASH, {"--port", QString::fromStdString(transmitter.port_path()), image});

    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_NE(finished.out.find(transmitter.port_path() + ": ok, "), std::string::npos) << finished.out;
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const auto flash = transmitter.flash();
    EXPECT_TRUE(std::equal(written.begin(), written.end(), flash.begin() + 0x1800,
                           [](char sent, std::uint8_t kept) { return static_cast<std::uint8_t>(sent) == kept; }));
}

// Whether the line has been pinged since a transmitter's restart: the next
// transmitter may be put on it.
bool pinged_after_a_restart(const std::vector<Event>& events)
{
    const auto restart = std::find_if(events.begin(), events.end(), [](const Event& e) {
        return e.kind == Event::Kind::request && e.command == Command::restart;
    });
    return restart != events.end() && std::any_of(restart + 1, events.end(), [](const Event& e) {
        return e.kind == Event::Kind::request && e.command == Command::ping;
    });
}

// Reads the program's output into `out` until it holds `text`.
bool read_until(QProcess& process, std::string& out, const std::string& text)
{
    while (out.find(text) == std::string::npos && process.waitForReadyRead(BOUND_MS))
        out += process.readAllStandardOutput().toStdString();
    return out.find(text) != std::string::npos;
}

// Station mode with the real waits: boards plugged in one after the other
// while the watch runs, one attached before it began.
TEST(ConsolePrograms, TavroFlashWatchWritesTheBoardsThatArriveOnly)
{
    QTemporaryDir boards;
    ASSERT_TRUE(QFile(boards.filePath("before")).open(QIODevice::WriteOnly));
    QTemporaryDir dir;
    QFile file(dir.filePath("app.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("0050002031610008") + QByteArray(6392, '\x5a'));
    file.close();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", VIRTUAL_HIDAPI);
    environment.insert("VIRTUAL_BOARD_PLUG_DIR", boards.path());
    process.setProcessEnvironment(environment);
    process.start(TAVRO_FLASH, {"--watch", "--count", "2", file.fileName()});

    std::string out;
    ASSERT_TRUE(read_until(process, out, "before: уже подключена, не записывается")) << out;
    ASSERT_TRUE(QFile(boards.filePath("new-1")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(read_until(process, out, "new-1: Стирание памяти")) << out;
    ASSERT_TRUE(QFile(boards.filePath("new-2")).open(QIODevice::WriteOnly));
    Finished finished = wait_finished(process);
    finished.out = out + finished.out;

    EXPECT_EQ(finished.status, 0) << finished.err;
    for (const char* board : {"new-1", "new-2"})
        EXPECT_TRUE(QString::fromStdString(finished.out)
                        .contains(QRegularExpression(QString(board) + ": ok, [0-9.]+ с \\[записано: [12]")))
            << finished.out;
    EXPECT_EQ(finished.out.find("before: Плата:"), std::string::npos) << "never written";
    EXPECT_TRUE(finished.out.ends_with("\nИтог: записано 2, не удалось 0.\n")) << finished.out;
}

// Two transmitters one after the other on the same pseudo-terminal: the
// second is put on the line once a ping has found the line silent after the
// first one's restart.
TEST(ConsolePrograms, QuellanFlashWatchWritesOneTransmitterAfterAnother)
{
    VirtualTransmitter transmitter({.pace = true});
    QTemporaryDir dir;
    const QString image = transmitter_image(dir);
    QProcess process;
    start(process, QUELLAN_FLASH, {"--watch", "--port", QString::fromStdString(transmitter.port_path()), "--count", "2", image});

    ASSERT_TRUE(transmitter.wait_for(pinged_after_a_restart, 30s));
    transmitter.plug_in();
    const Finished finished = wait_finished(process);

    EXPECT_EQ(finished.status, 0) << finished.err;
    const std::string p = transmitter.port_path() + ": ";
    EXPECT_NE(finished.out.find(p + "пульт ответил, запись начата\n"), std::string::npos) << finished.out;
    EXPECT_NE(finished.out.find("[записано: 2, не удалось: 0]\n"), std::string::npos) << finished.out;
    EXPECT_TRUE(finished.out.ends_with("\nИтог: записано 2, не удалось 0.\n")) << finished.out;
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const auto flash = transmitter.flash();
    EXPECT_TRUE(std::equal(written.begin(), written.end(), flash.begin() + 0x1800,
                           [](char sent, std::uint8_t kept) { return static_cast<std::uint8_t>(sent) == kept; }));
}

std::size_t chunks(const std::vector<Event>& events)
{
    return std::count_if(events.begin(), events.end(), [](const Event& e) {
        return e.kind == Event::Kind::request && e.command == Command::chunk;
    });
}

// Ctrl+C, `kill` and a closed terminal alike: every update stops between
// exchanges, the port is closed, and the device's line and the totals say so.
class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, StopsBetweenExchangesClosesThePortAndSaysWhatHappened)
{
    VirtualTransmitter transmitter({.pace = true});
    // Slow replies from the 5th chunk on, so the update is still running.
    transmitter.add_fault({Command::chunk, 5, 1000, VirtualTransmitter::Fault::delay, 50ms});
    QTemporaryDir dir;
    QProcess process;
    start(process, QUELLAN_FLASH, {"--port", QString::fromStdString(transmitter.port_path()), transmitter_image(dir)});

    ASSERT_TRUE(transmitter.wait_for([&](const auto& events) { return chunks(events) >= 8; }, 30s));
    ::kill(static_cast<pid_t>(process.processId()), GetParam());
    const Finished finished = wait_finished(process);

    EXPECT_EQ(finished.status, 1);
    const std::string port = transmitter.port_path();
    EXPECT_NE(finished.err.find("Прерывание: запись остановится после текущего обмена с пультом"), std::string::npos)
        << finished.err;
    EXPECT_TRUE(QString::fromStdString(finished.err)
                    .contains(QRegularExpression(QRegularExpression::escape(QString::fromStdString(port))
                                                 + ": Прервано пользователем, [0-9.]+ с — пульт остался в режиме "
                                                   "прошивки: запишите прошивку заново\n")))
        << finished.err;
    EXPECT_TRUE(finished.err.ends_with("Итог: обновлено 0 из 1; не удалось: " + port + ".\n")) << finished.err;
    ASSERT_TRUE(transmitter.wait_for(
        [](const auto& events) { return !events.empty() && events.back().kind == Event::Kind::hangup; }, 10s));
    const auto events = transmitter.events();
    EXPECT_LT(chunks(events), 157u) << "stopped before the end";
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Event& e) {
        return e.kind == Event::Kind::request && e.command == Command::restart;
    }));
}

// Killed outright in the middle of a watch, the program leaves a log of
// whole records: the run's start, the first transmitter's start and end, and
// the start of the second, which the log's query finds never ended.
TEST(ConsoleRecords, AProgramKilledInTheMiddleOfAWatchLeavesOnlyWholeRecords)
{
    VirtualTransmitter transmitter({.pace = true});
    QTemporaryDir dir;
    const QString log_path = dir.filePath("records.jsonl");
    QProcess process;
    start(process, QUELLAN_FLASH,
          {"--watch", "--port", QString::fromStdString(transmitter.port_path()), "--log", log_path,
           transmitter_image(dir)});
    ASSERT_TRUE(transmitter.wait_for(pinged_after_a_restart, 30s));
    transmitter.plug_in();
    ASSERT_TRUE(transmitter.wait_for([&](const auto& events) { return chunks(events) >= 157 + 8; }, 30s))
        << "the second transmitter is being written";

    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(BOUND_MS));

    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    ASSERT_EQ(log.records.size(), 4u);
    EXPECT_EQ(log.records[0]["record"], "run-start");
    EXPECT_EQ(log.records[1]["record"], "device-start");
    EXPECT_EQ(log.records[2]["outcome"], "ok");
    EXPECT_EQ(log.records[2]["device_run"], log.records[1]["device_run"]);
    EXPECT_EQ(log.records[3]["record"], "device-start");
    EXPECT_EQ(log.records[3]["device"].toObject()["port"].toString().toStdString(), transmitter.port_path());
    const QJsonObject never_ended =
        QJsonDocument::fromJson(QByteArray::fromStdString(run_log_query("Devices started and never ended", log_path)))
            .object();
    EXPECT_EQ(never_ended["device_run"], log.records[3]["device_run"]);
}

// A board's update killed outright leaves the board's start, whole.
TEST(ConsoleRecords, ABoardKilledDuringItsWriteLeavesItsStart)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("app.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("0050002031610008") + QByteArray(6392, '\x5a'));
    file.close();
    const QString log_path = dir.filePath("records.jsonl");
    QProcess process;
    start(process, TAVRO_FLASH, {"--log", log_path, file.fileName()});
    std::string out;
    ASSERT_TRUE(read_until(process, out, "Стирание памяти")) << out;

    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(BOUND_MS));

    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[1]["record"], "device-start");
    EXPECT_EQ(log.records[1]["device"].toObject()["path"], "virtual-board-0");
    EXPECT_EQ(log.records[1]["device"].toObject()["serial"], "VB000001");
    EXPECT_EQ(log.records[1]["file"].toObject()["path"], file.fileName());
    const QJsonObject never_ended =
        QJsonDocument::fromJson(QByteArray::fromStdString(run_log_query("Devices started and never ended", log_path)))
            .object();
    EXPECT_EQ(never_ended["device_run"], log.records[1]["device_run"]);
}

// Two stations write one log at once: each run's records are whole lines,
// told apart by their run.
TEST(ConsoleRecords, TwoProgramsAppendingToOneLogLeaveWholeLines)
{
    VirtualTransmitter first({.pace = true});
    VirtualTransmitter second({.pace = true});
    QTemporaryDir dir;
    const QString log_path = dir.filePath("records.jsonl");
    const QString image = transmitter_image(dir);
    QProcess programs[2];
    start(programs[0], QUELLAN_FLASH, {"--port", QString::fromStdString(first.port_path()), "--log", log_path, image});
    start(programs[1], QUELLAN_FLASH, {"--port", QString::fromStdString(second.port_path()), "--log", log_path, image});
    for (QProcess& program : programs)
        EXPECT_EQ(wait_finished(program).status, 0);

    const RecordLog log = read_record_log(log_path);
    EXPECT_TRUE(log.valid) << log.faults;
    ASSERT_EQ(log.records.size(), 8u);
    std::map<QString, std::vector<QString>> kinds_by_run;
    for (const QJsonObject& record : log.records)
        kinds_by_run[record["run"].toString()].push_back(record["record"].toString());
    ASSERT_EQ(kinds_by_run.size(), 2u);
    for (const auto& [run, kinds] : kinds_by_run)
        EXPECT_EQ(kinds, (std::vector<QString>{"run-start", "device-start", "device", "run-end"})) << run.toStdString();
}

// A log on a small file system that fills up during the run: the record
// that does not fit is said on standard error at once and taken back whole,
// the updates finish, a later record gets through once there is room, and
// the run ends with 1.
// A file system of 256 KiB on a temporary folder, while it lives.
class SmallDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(target.constData(), MNT_DETACH);
    }

    // Takes every free page of the file system; the file goes with `filler`.
    void fill(QFile& filler)
    {
        filler.setFileName(mountpoint.filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(static_cast<qsizetype>(sysconf(_SC_PAGESIZE)), '\0');
        while (filler.write(block) == block.size()) {
        }
    }

    // Appends another station's run-start line to the log at `path`, its
    // host name as long as brings the log to `short_of_end` bytes before a page's
    // end.
    void end_log_short_of_a_page(const QString& path, qint64 short_of_end)
    {
        QFile log(path);
        ASSERT_TRUE(log.open(QIODevice::Append));
        const qint64 page = sysconf(_SC_PAGESIZE);
        const QByteArray bare = R"({"format":1,"record":"run-start","run":"00000000-0000-0000-0000-000000000000",)"
                                R"("program":"quellan-flash","version":"1.0","time":"2026-01-01T00:00:00.000Z",)"
                                R"("host":"","user":"station-2","options":[]})"
                                "\n";
        const qint64 padding = (page - short_of_end - log.size() % page - bare.size() + 2 * page) % page;
        const QByteArray other =
            QByteArray(bare).replace(R"("host":"")", R"("host":")" + QByteArray(padding, 'x') + '"');
        ASSERT_EQ(log.write(other), other.size());
        log.close();
        ASSERT_EQ((QFileInfo(path).size() + short_of_end) % page, 0);
    }

    QTemporaryDir mountpoint;
    const QByteArray target = mountpoint.path().toLocal8Bit();
    bool mounted = false;
};

TEST_F(SmallDisk, AFullDiskMidRunIsSaidAtOnceAndTheUpdatesFinish)
{

    VirtualTransmitter first({.pace = true});
    VirtualTransmitter slow({.pace = true});
    // Slow replies from the 5th chunk on: this update ends well after the first.
    slow.add_fault({Command::chunk, 5, 1000, VirtualTransmitter::Fault::delay, 20ms});
    QTemporaryDir dir;
    const QString image = transmitter_image(dir);
    const QString log_path = mountpoint.filePath("records.jsonl");
    QProcess process;
    start(process, QUELLAN_FLASH,
          {"--port", QString::fromStdString(first.port_path()), "--port", QString::fromStdString(slow.port_path()),
           "--log", log_path, image});
    // Both devices' starts are on disk once both are written.
    for (VirtualTransmitter* transmitter : {&first, &slow})
        ASSERT_TRUE(transmitter->wait_for([](const auto& events) { return chunks(events) >= 1; }, 30s))
            << "the run has started";

    // Another station's record brings the log to 50 bytes short of a page's
    // end, then a filler takes every free page: the next record goes in only
    // in part.
    end_log_short_of_a_page(log_path, 50);
    QFile filler;
    fill(filler);

    std::string err;
    while (err.find("\n", err.find("Не удалось записать журнал")) == std::string::npos
           && process.waitForReadyRead(BOUND_MS))
        err += process.readAllStandardError().toStdString();
    ASSERT_NE(err.find("quellan-flash: Не удалось записать журнал " + log_path.toStdString() + ": "),
              std::string::npos)
        << err;
    EXPECT_LT(chunks(slow.events()), 157u) << "said while the other update still runs";
    filler.remove();
    Finished finished = wait_finished(process);
    finished.err = err + finished.err;

    EXPECT_EQ(finished.status, 1) << finished.err;
    for (VirtualTransmitter* transmitter : {&first, &slow}) {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        const auto flash = transmitter->flash();
        EXPECT_TRUE(std::equal(written.begin(), written.end(), flash.begin() + 0x1800, [](char sent, std::uint8_t kept) {
            return static_cast<std::uint8_t>(sent) == kept;
        })) << transmitter->port_path();
    }
    const RecordLog records = read_record_log(log_path);
    EXPECT_TRUE(records.valid) << records.faults;
    // The run's start, both devices' starts, the other station's line, the
    // slow device's end and the run's end: the first device's end was lost.
    ASSERT_EQ(records.records.size(), 6u);
    EXPECT_EQ(records.records[4]["device"].toObject()["port"].toString().toStdString(), slow.port_path());
    EXPECT_EQ(records.records[5]["records_lost"], 1);
    EXPECT_EQ(records.records[5]["status"], 1);
}

// A disk that is full until the end: the run's end record is lost too, and
// said before the totals, without the updates going on.
TEST_F(SmallDisk, TheRunsEndLostToAFullDiskIsSaidBeforeTheTotals)
{
    VirtualTransmitter transmitter({.pace = true});
    QTemporaryDir dir;
    const QString log_path = mountpoint.filePath("records.jsonl");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    start(process, QUELLAN_FLASH,
          {"--port", QString::fromStdString(transmitter.port_path()), "--log", log_path, transmitter_image(dir)});
    ASSERT_TRUE(transmitter.wait_for([](const auto& events) { return chunks(events) >= 1; }, 30s));
    // The log ends at a page's end: no further line finds room.
    end_log_short_of_a_page(log_path, 0);
    QFile filler;
    fill(filler);

    const Finished finished = wait_finished(process);

    EXPECT_EQ(finished.status, 1);
    const std::string lost = "quellan-flash: Не удалось записать журнал " + log_path.toStdString() + ": "
        + "На устройстве не осталось свободного места — строка не сохранена";
    const std::size_t device_line = finished.out.find(lost + ", обновление устройств продолжается\n");
    const std::size_t end_line = finished.out.find(lost + "\n");
    EXPECT_NE(device_line, std::string::npos) << finished.out;
    EXPECT_NE(end_line, std::string::npos) << finished.out;
    EXPECT_LT(device_line, end_line) << finished.out;
    EXPECT_TRUE(finished.out.ends_with("Итог: обновлено 1 из 1.\n")) << finished.out;
    EXPECT_LT(end_line, finished.out.rfind("Итог: ")) << finished.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(ConsolePrograms, TavroFlashStoppedByTermDuringTheEraseWaitWritesNoDataReport)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("app.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("0050002031610008") + QByteArray(6392, '\x5a'));
    file.close();
    QProcess process;
    start(process, TAVRO_FLASH, {file.fileName()});

    // The erase wait takes 1.6 s; the stop is seen before the first data
    // report, so no progress line comes.
    std::string out;
    while (out.find("Стирание памяти") == std::string::npos && process.waitForReadyRead(BOUND_MS))
        out += process.readAllStandardOutput().toStdString();
    ASSERT_NE(out.find("Стирание памяти"), std::string::npos) << out;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    Finished finished = wait_finished(process);
    finished.out = out + finished.out;

    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.err.find("Прерывание: запись остановится после текущего отчёта, платы будут закрыты."),
              std::string::npos)
        << finished.err;
    EXPECT_NE(finished.err.find("virtual-board-0: Прервано пользователем, "), std::string::npos) << finished.err;
    EXPECT_NE(finished.err.find(" — плата осталась в режиме обновления: запишите прошивку заново\n"),
              std::string::npos)
        << finished.err;
    EXPECT_EQ(finished.out.find(" байт ("), std::string::npos) << "no data report written\n" << finished.out;
}

// Under `nohup` (SIGHUP ignored) a closed terminal does not stop the watch;
// the first signal the program takes is the one that stops it.
TEST(ConsolePrograms, AStopSignalIgnoredByTheStarterStaysIgnored)
{
    QTemporaryDir dir;
    QProcess process;
    process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    start(process, QUELLAN_FLASH, {"--watch", "--port", "/dev/no-such-port-yet", transmitter_image(dir)});
    std::string out;
    ASSERT_TRUE(read_until(process, out, "/dev/no-such-port-yet: порта пока нет, ожидание\n")) << out;

    ::kill(static_cast<pid_t>(process.processId()), SIGHUP);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const Finished finished = wait_finished(process);

    EXPECT_EQ(finished.status, 2) << "ended by its own stop, not killed by a second signal";
    EXPECT_TRUE((out + finished.out).ends_with("\nИтог: записано 0, не удалось 0.\n")) << out + finished.out;
}

// What reads the program's output: a pipe whose reader goes after the first
// line, as `| head -n 1` does, or a full disk.
struct ClosedOutput {
    const char* name;
    std::string output_file;
    int output_lines;

    friend void PrintTo(const ClosedOutput& c, std::ostream* out) { *out << c.name; }
};

const ClosedOutput CLOSED_OUTPUTS[] = {{"PipeClosedAfterTheFirstLine", "", 1}, {"FullDisk", "/dev/full", -1}};

// The notice of an output that takes no more lines; an update run adds that
// its updates go on.
std::string closed_output_notice(const std::string& program, int error_number, bool updating)
{
    return program + ": стандартный вывод не принимает строки ("
        + (error_number == EPIPE ? "Канал закрыт читающей стороной" : "На устройстве не осталось свободного места")
        + "), дальнейшие строки не выводятся" + (updating ? "; начатые обновления доводятся до конца" : "") + "\n";
}

// An output that fails decides nothing: the device gets its whole image and
// is closed, the status is the update's, and the notice comes once.
class OutputClosed : public ::testing::TestWithParam<ClosedOutput> {};

TEST_P(OutputClosed, TheBoardGetsItsWholeImageAndIsClosed)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("app.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("0050002031610008") + QByteArray(6392, '\x5a'));
    file.close();
    const std::string times = dir.filePath("times").toStdString();
    const ChildRun child{.arguments = {TAVRO_FLASH, file.fileName().toStdString()},
                         .environment = {{"LD_PRELOAD", VIRTUAL_HIDAPI}, {"VIRTUAL_BOARD_TIMES", times}},
                         .output_file = GetParam().output_file,
                         .output_lines = GetParam().output_lines};

    const ChildOutput output = run_child(child);

    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_EQ(output.err, closed_output_notice("tavro-flash", GetParam().output_lines > 0 ? EPIPE : ENOSPC, true));
    QFile written(QString::fromStdString(times));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the board was closed";
    EXPECT_EQ(written.readAll().count('\n'), 1 + 6400 / 64) << "the header and every data report";
}

TEST_P(OutputClosed, TheTransmitterGetsItsWholeImageAndTheRestart)
{
    VirtualTransmitter transmitter({.pace = true});
    QTemporaryDir dir;
    const QString image = transmitter_image(dir);
    const ChildRun child{.arguments = {QUELLAN_FLASH, "--port", transmitter.port_path(), image.toStdString()},
                         .output_file = GetParam().output_file,
                         .output_lines = GetParam().output_lines};

    const ChildOutput output = run_child(child);

    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_EQ(output.err, closed_output_notice("quellan-flash", GetParam().output_lines > 0 ? EPIPE : ENOSPC, true));
    const auto events = transmitter.events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Event& e) {
        return e.kind == Event::Kind::request && e.command == Command::restart;
    }));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const auto flash = transmitter.flash();
    EXPECT_TRUE(std::equal(written.begin(), written.end(), flash.begin() + 0x1800,
                           [](char sent, std::uint8_t kept) { return static_cast<std::uint8_t>(sent) == kept; }));
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputClosed, ::testing::ValuesIn(CLOSED_OUTPUTS),
                         [](const auto& info) { return std::string(info.param.name); });

// --json's records are the run's only record: lost, they make the status 1,
// as a log's do.
TEST(ConsolePrograms, JsonThatCannotBeWrittenEndsWithOne)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("app.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("0050002031610008") + QByteArray(6392, '\x5a'));
    file.close();
    for (const ClosedOutput& closed : CLOSED_OUTPUTS) {
        SCOPED_TRACE(closed.name);
        const ChildRun child{.arguments = {TAVRO_FLASH, "--json", file.fileName().toStdString()},
                             .environment = {{"LD_PRELOAD", VIRTUAL_HIDAPI}},
                             .output_file = closed.output_file,
                             .output_lines = closed.output_lines};

        const ChildOutput output = run_child(child);

        EXPECT_EQ(output.status, 1);
        // The full disk takes not even the run's start, written before any update.
        const bool after_the_first_line = closed.output_lines > 0;
        EXPECT_EQ(output.err,
                  closed_output_notice("tavro-flash", after_the_first_line ? EPIPE : ENOSPC, after_the_first_line));
    }
}

// What only prints has failed when its text could not be written.
TEST(ConsolePrograms, HelpVersionAndListingThatCannotBeWrittenEndWithStatusTwo)
{
    const std::vector<std::vector<std::string>> commands{
        {TAVRO_FLASH, "--help"}, {QUELLAN_FLASH, "--version"}, {TAVRO_FLASH, "--list"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[1]);
        const ChildRun child{
            .arguments = command, .environment = {{"LD_PRELOAD", VIRTUAL_HIDAPI}}, .output_file = "/dev/full"};

        const ChildOutput output = run_child(child);

        EXPECT_EQ(output.status, 2);
        const std::string program = QFileInfo(command[0].c_str()).fileName().toStdString();
        EXPECT_EQ(output.err, closed_output_notice(program, ENOSPC, false));
    }
}

struct TerminalCase {
    const char* name;
    std::map<std::string, std::optional<std::string>> environment;
    bool live;  // one live line redrawn in place, rather than plain lines

    friend void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }
};

class OnATerminal : public ::testing::TestWithParam<TerminalCase> {};

// Cursor movements only where the terminal takes them and plain output is
// not asked for; otherwise the same plain lines as into a pipe.
TEST_P(OnATerminal, LiveLineOnlyWhereTheTerminalTakesCursorMovements)
{
    VirtualTransmitter transmitter({.pace = true});
    QTemporaryDir dir;
    ChildRun child{{QUELLAN_FLASH, "--port", transmitter.port_path(), transmitter_image(dir).toStdString()},
                   GetParam().environment,
                   true};

    const ChildOutput output = run_child(child);

    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_EQ(output.out.find("\x1b[") != std::string::npos, GetParam().live) << output.out;
    const std::string p = transmitter.port_path() + ": ";
    const std::size_t last_chunk_line = output.out.find(p + "40000 / 40000 байт (100.0%)\n");
    if (GetParam().live) {
        EXPECT_EQ(last_chunk_line, std::string::npos) << "progress shows in the live line only";
    } else {
        EXPECT_LT(last_chunk_line, output.out.find(p + "Запись завершена. Перезапуск пульта...\n")) << output.out;
    }
    // Green where the terminal takes colours too.
    const std::string green = GetParam().live ? "\x1b[32m" : "";
    EXPECT_NE(output.out.find(green + p + "ok, "), std::string::npos) << output.out;
    const std::string end = GetParam().live ? "\x1b[0m" : "";
    EXPECT_TRUE(output.out.ends_with("\n" + green + "Итог: обновлено 1 из 1." + end + "\n")) << output.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnATerminal,
    ::testing::Values(TerminalCase{"Xterm", {{"TERM", "xterm"}, {"NO_COLOR", std::nullopt}}, true},
                      TerminalCase{"DumbTerminal", {{"TERM", "dumb"}, {"NO_COLOR", std::nullopt}}, false},
                      TerminalCase{"NoTerm", {{"TERM", std::nullopt}, {"NO_COLOR", std::nullopt}}, false},
                      TerminalCase{"NoColor", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The programs run as `nobody` from a folder that user may enter, so that
// the system itself refuses what a plain user is refused.
class Unprivileged : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "dropping to the user nobody and giving nodes to groups need root";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
        program = dir.filePath("quellan-flash").toStdString();
        ASSERT_TRUE(QFile::copy(QUELLAN_FLASH, QString::fromStdString(program)));
        image = transmitter_image(dir).toStdString();
        ASSERT_EQ(chmod(image.c_str(), 0644), 0);
    }

    QTemporaryDir dir;
    std::string program;
    std::string image;
};

TEST_F(Unprivileged, RefusedPortsNameThePathAndWhatToDo)
{
    const group* dialout = getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "this system has no group dialout";
    struct Case {
        gid_t group;
        mode_t mode;
        std::string advice;  // after "У вас нет прав на доступ к порту NODE"
    };
    const std::vector<Case> cases{
        {dialout->gr_gid, 0660, ". Добавьте себя в группу dialout:\nsudo usermod -aG dialout $USER\n"},
        {0, 0600, ": он открыт только пользователю root.\nАдминистратор может отдать порт группе dialout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advice);
        VirtualTransmitter transmitter;
        const std::string node = transmitter.port_path();
        ASSERT_EQ(chown(node.c_str(), 0, c.group), 0);
        ASSERT_EQ(chmod(node.c_str(), c.mode), 0);

        const ChildOutput output = run_child({{program, "--port", node, image}, {}, false, true});

        EXPECT_EQ(output.status, 2) << output.err;
        EXPECT_TRUE(output.err.starts_with("quellan-flash: Не удалось открыть порт " + node + ": ")) << output.err;
        EXPECT_NE(output.err.find("\nУ вас нет прав на доступ к порту " + node + c.advice),
                  std::string::npos)
            << output.err;
    }
}

TEST_F(Unprivileged, UnreadableFileIsNamedWithTheSystemsReason)
{
    const std::string secret = dir.filePath("secret.bin").toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(image), QString::fromStdString(secret)));
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);

    const ChildOutput output = run_child({{program, "--port", "ttyUSB9", secret}, {}, false, true});

    EXPECT_EQ(output.status, 2);
    EXPECT_EQ(output.err, "quellan-flash: Не удалось прочитать файл " + secret + ": Отказано в доступе\n");
}

}  // namespace
