// The console programs as built, run as a script would run them: options,
// exit statuses, a whole update on a pseudo-terminal and Ctrl+C.

#include "virtual_transmitter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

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

// Starts a program with the virtual board in place of the system hidapi.
void start(QProcess& process, const QString& program, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", VIRTUAL_HIDAPI);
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
        OptionCase{"TavroVersion", TAVRO_FLASH, {"--version"}, 0, "tavro-flash 1.0\n", ""},
        OptionCase{"TavroUnknownOption", TAVRO_FLASH, {"-x", "FILE"}, 2, "", "tavro-flash: Неизвестный параметр: -x\n"},
        OptionCase{"TavroList", TAVRO_FLASH, {"--list"}, 0,
                   "virtual-board-0\tАвтопилот (режим обновления)\tVB000001\tрежим обновления\n", ""},
        OptionCase{"TavroDeviceNotAttached", TAVRO_FLASH, {"--device", "/dev/hidraw99", "FILE"}, 2, "",
                   "tavro-flash: Плата не подключена: /dev/hidraw99\n"},
        OptionCase{"TavroImageDoesNotFit", TAVRO_FLASH, {"FILE"}, 2, "", "tavro-flash: Файл не подходит: "},
        OptionCase{"QuellanHelp", QUELLAN_FLASH, {"--help"}, 0, "Использование: quellan-flash", ""},
        OptionCase{"QuellanVersion", QUELLAN_FLASH, {"--version"}, 0, "quellan-flash 1.0\n", ""},
        OptionCase{"QuellanNothingGiven", QUELLAN_FLASH, {}, 2, "", "quellan-flash: Не указан файл прошивки\n"},
        OptionCase{"QuellanPortCannotOpen", QUELLAN_FLASH, {"--port", "/dev/no-such-port", "FILE"}, 2, "",
                   "quellan-flash: Не удалось открыть порт /dev/no-such-port: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsolePrograms, QuellanFlashUpdatesAVirtualTransmitterOnAPseudoTerminal)
{
    VirtualTransmitter transmitter;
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

TEST(ConsolePrograms, CtrlCStopsBetweenExchangesAndClosesThePort)
{
    VirtualTransmitter transmitter;
    // Slow replies from the 5th chunk on, so the update is still running.
    transmitter.add_fault({Command::chunk, 5, 1000, VirtualTransmitter::Fault::delay, 50ms});
    QTemporaryDir dir;
    QProcess process;
    start(process, QUELLAN_FLASH, {"--port", QString::fromStdString(transmitter.port_path()), transmitter_image(dir)});

    const auto chunks = [](const std::vector<Event>& events) {
        return std::count_if(events.begin(), events.end(), [](const Event& e) {
            return e.kind == Event::Kind::request && e.command == Command::chunk;
        });
    };
    ASSERT_TRUE(transmitter.wait_for([&](const auto& events) { return chunks(events) >= 8; }, 30s));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const Finished finished = wait_finished(process);

    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.err.find(transmitter.port_path() + ": Прервано пользователем, "), std::string::npos)
        << finished.err;
    ASSERT_TRUE(transmitter.wait_for(
        [](const auto& events) { return !events.empty() && events.back().kind == Event::Kind::hangup; }, 10s));
    const auto events = transmitter.events();
    EXPECT_LT(chunks(events), 157) << "stopped before the end";
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Event& e) {
        return e.kind == Event::Kind::request && e.command == Command::restart;
    }));
}

}  // namespace
