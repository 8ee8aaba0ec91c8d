// tavro-flash run as a function against the virtual board, with short waits.

#include "c_format.h"
#include "tavro_flash_console.h"
#include "virtual_board.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

using namespace std::chrono_literals;

namespace {

constexpr HidTiming SHORT_WAITS{1ms, 1ms, 1ms, 1ms};
using virtual_board::AfterImage;

// A vector table that fits the board (stack 0x20005000, reset 0x08006131),
// then bytes that differ from report to report.
QByteArray fitting_image(qsizetype size)
{
    QByteArray image(size, '\0');
    for (qsizetype i = 8; i < size; ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    const char vectors[] = {0x00, 0x50, 0x00, 0x20, 0x31, 0x61, 0x00, 0x08};
    std::copy(vectors, vectors + 8, image.begin());
    return image;
}

struct Output {
    ConsoleRun run;
    std::string out;
    std::string err;
};

class TavroFlashTest : public ::testing::Test {
protected:
    void SetUp() override { virtual_board::reset(); }
    void TearDown() override { virtual_board::reset(); }

    QString put(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // Plain output, as into a pipe.
    static Output tavro_flash(QStringList arguments)
    {
        std::ostringstream out;
        std::ostringstream err;
        ConsoleScreen screen(out, err, false);
        arguments.prepend("tavro-flash");
        Output result{run_tavro_flash(arguments, screen, SHORT_WAITS), {}, {}};
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    QTemporaryDir dir;
};

struct RefusalCase {
    const char* name;
    QStringList arguments;  // "GOOD" stands for a fitting image, "TINY" for a 5-byte one
    int boards;             // attached in their bootloader: board-0, board-1, ...
    std::string error;      // the start of the first error line, after "tavro-flash: "
};

class TavroFlashRefusal : public TavroFlashTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TavroFlashRefusal, WritesNothingAndExitsWithTwo)
{
    const RefusalCase& c = GetParam();
    for (int i = 0; i < c.boards; ++i)
        virtual_board::attach({.path = "board-" + std::to_string(i), .serial_number = "SN" + std::to_string(i)});
    QStringList arguments;
    for (const QString& argument : c.arguments)
        arguments.append(argument == "GOOD"   ? put("good.bin", fitting_image(4096))
                         : argument == "TINY" ? put("tiny.bin", QByteArray(5, '\0'))
                                              : argument);

    const Output run = tavro_flash(arguments);

    EXPECT_EQ(run.run.status, EXIT_NOTHING_STARTED);
    EXPECT_EQ(run.err.rfind("tavro-flash: " + c.error, 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_TRUE(virtual_board::reports().empty());
    EXPECT_EQ(virtual_board::open_handle_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TavroFlashRefusal,
    ::testing::Values(
        RefusalCase{"UnknownOption", {"--bogus", "GOOD"}, 1, "Неизвестный параметр: --bogus"},
        RefusalCase{"MissingValue", {"GOOD", "--device"}, 1, "Не указано значение параметра --device\n"},
        RefusalCase{"ValueNotTaken", {"--all=yes", "GOOD"}, 1, "Параметр --all не принимает значения\n"},
        RefusalCase{"NoFile", {}, 1, "Не указан файл прошивки"},
        RefusalCase{"TwoFiles", {"GOOD", "GOOD"}, 1, "Укажите один файл прошивки"},
        RefusalCase{"TwoChoices", {"--all", "--device", "board-0", "GOOD"}, 1, "Выберите платы одним способом"},
        RefusalCase{"MissingFile", {"/no/such/file.bin"}, 1, "Не удалось прочитать файл /no/such/file.bin: "},
        RefusalCase{"NoBoard", {"GOOD"}, 0, "Устройство не выбрано"},
        RefusalCase{"SeveralBoards", {"GOOD"}, 2, "Подключено несколько плат (2)"},
        RefusalCase{"DeviceNotAttached", {"--device", "board-9", "GOOD"}, 2, "Плата не подключена: board-9"},
        RefusalCase{"SerialNotAttached", {"--serial", "SN9", "GOOD"}, 2, "Нет подключённой платы с серийным номером SN9"},
        RefusalCase{"AllWithoutBoards", {"--all", "GOOD"}, 0, "Нет плат в режиме обновления"},
        RefusalCase{"ImageDoesNotFit", {"TINY"}, 1, "Файл не подходит: Похоже, выбранная прошивка"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    for (int tenth = 1; tenth <= 10; ++tenth)
        progress += "board-0: " + std::to_string(tenth * 640) + " / 6400 байт (" + std::to_string(tenth * 10) + ".0%)\n";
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
    const std::string scheduling = "board-0: Планирование потока записи: ";
    EXPECT_EQ(run.out.compare(at + connected.size(), scheduling.size(), scheduling), 0) << run.out;
}

TEST_F(TavroFlashTest, AllWritesEveryBootloaderAtOnceAndAnUnpluggedBoardFailsAlone)
{
    for (const char* path : {"board-0", "board-1", "board-2"})
        virtual_board::attach({.path = path, .serial_number = std::string("SN-") + path});
    virtual_board::attach({.path = "running", .product_string = "Tavro FC"});  // not in its bootloader
    virtual_board::unplug_at_write(30, "board-1");
    const QString path = put("app.bin", fitting_image(64 * 200));

    const Output run = tavro_flash({"--all", path});

    EXPECT_EQ(run.run.status, EXIT_UPDATE_FAILED);
    EXPECT_TRUE(virtual_board::bootloader("board-0").verified());
    EXPECT_TRUE(virtual_board::bootloader("board-2").verified());
    EXPECT_FALSE(virtual_board::bootloader("board-1").verified());
    EXPECT_TRUE(virtual_board::bootloader("running").data().empty()) << "a running board is left alone";
    EXPECT_EQ(virtual_board::open_handle_count(), 0);

    ASSERT_EQ(run.run.results.size(), 3u);
    EXPECT_TRUE(run.run.results[0].ok);
    EXPECT_FALSE(run.run.results[1].ok);
    EXPECT_EQ(run.run.results[1].error_text, "HID write: отправлено -1 байт из 65");
    EXPECT_TRUE(run.run.results[2].ok);
    EXPECT_NE(run.err.find("board-1: Ошибка: HID write: отправлено -1 байт из 65\n"), std::string::npos);
    EXPECT_TRUE(QString::fromStdString(run.err).contains(QRegularExpression(
        "\nboard-1: HID write: отправлено -1 байт из 65, [0-9.]+ с — переподключите плату в режиме обновления "
        "и начните заново\n")))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("\nИтог: обновлено 2 из 3.\n")) << run.err;
    EXPECT_NE(run.out.find("board-0: ok, "), std::string::npos);
    EXPECT_NE(run.out.find("board-2: ok, "), std::string::npos);

    // The three transfers ran side by side, not one after the other.
    const auto reports = virtual_board::reports();
    const auto first_of = [&](const std::string& board) {
        return std::find_if(reports.begin(), reports.end(), [&](const auto& r) { return r.path == board; });
    };
    const auto last_of = [&](const std::string& board) {
        return std::find_if(reports.rbegin(), reports.rend(), [&](const auto& r) { return r.path == board; });
    };
    EXPECT_LT(first_of("board-2")->written_at, last_of("board-0")->written_at);
    EXPECT_LT(first_of("board-0")->written_at, last_of("board-2")->written_at);
}

TEST_F(TavroFlashTest, SerialChoosesTheBoardAndItsOwnLookDecidesTheHint)
{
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
    virtual_board::on_write([raised] {
        if (virtual_board::reports().size() >= 20 && !raised->exchange(true))
            std::raise(SIGINT);
    });
    const QString path = put("app.bin", fitting_image(64 * 1000));

    const Output run = tavro_flash({"--all", path});

    EXPECT_EQ(run.run.status, EXIT_UPDATE_FAILED);
    ASSERT_EQ(run.run.results.size(), 2u);
    for (const DeviceResult& result : run.run.results)
        EXPECT_EQ(result.error_text, STOPPED_TEXT) << result.name;
    EXPECT_NE(run.err.find("Прерывание"), std::string::npos);
    EXPECT_LT(virtual_board::reports().size(), 2u * 1001);
    for (const auto& report : virtual_board::reports())
        EXPECT_EQ(report.buffer.size(), 65u);
    EXPECT_EQ(virtual_board::open_handle_count(), 0);
}

TEST_F(TavroFlashTest, ListShowsPathLabelSerialAndMode)
{
    virtual_board::attach({.path = "board-0", .serial_number = "SN0"});
    virtual_board::attach({.path = "board-1", .product_string = "Tavro FC"});

    const Output run = tavro_flash({"--list"});

    EXPECT_EQ(run.run.status, EXIT_ALL_UPDATED);
    EXPECT_EQ(run.out, "board-0\tАвтопилот (режим обновления)\tSN0\tрежим обновления\n"
                       "board-1\tTavro FC\t-\tне в режиме обновления\n");
}

}  // namespace
