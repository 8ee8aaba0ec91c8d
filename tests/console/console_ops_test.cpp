#include "console_batch.h"
#include "console_ops.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

const SuccessTexts SUCCESS{"Готово.\n", "Успех", "Загружено."};

struct Console {
    explicit Console(bool live) : screen(out, err, live, 60), ops(screen, "dev", false) {}

    void cycle() { poll_queues_once(queues, ops, SUCCESS); }

    std::ostringstream out;
    std::ostringstream err;
    ConsoleScreen screen;
    ConsoleDeviceOps ops;
    ReportQueues queues;
};

TEST(ConsoleOps, OnATerminalTheDeviceLineIsRedrawnInPlaceBelowPrintedLines)
{
    Console console(true);
    console.screen.set_live_lines([&] { return std::vector<std::string>{console.ops.live_line()}; });
    EXPECT_EQ(console.out.str(), "dev  ░░░░░░░░░░░░░░░░░░░░  \n");

    console.queues.log_queue->post("Запись");
    console.queues.progress_queue->post({50, 100});
    console.cycle();
    console.out.str("");
    console.screen.redraw();
    EXPECT_EQ(console.out.str(), "\x1b[1A\r\x1b[2Kdev  ██████████░░░░░░░░░░  50 / 100 байт (50.0%)  Запись\n");

    // A printed line goes above the live line, which is drawn again under it.
    console.out.str("");
    console.screen.print("", "строка");
    EXPECT_EQ(console.out.str(), "\x1b[1A\r\x1b[Jстрока\ndev  ██████████░░░░░░░░░░  50 / 100 байт (50.0%)  Запись\n");

    // Nothing changed: nothing is drawn.
    console.out.str("");
    console.screen.redraw();
    EXPECT_EQ(console.out.str(), "");

    // An error goes to the error stream; the live line shows the result.
    console.queues.done_queue->post(DoneReport::error("сбой", FailureReason::write_failed));
    console.cycle();
    EXPECT_EQ(console.err.str(), "dev: Ошибка: сбой\n");
    EXPECT_EQ(console.ops.live_line(), "dev  ошибка: сбой");
    EXPECT_EQ(console.ops.failure_reason(), FailureReason::write_failed);
}

TEST(ConsoleOps, LinesLongerThanTheTerminalAreCutSoTheRedrawStaysInPlace)
{
    Console console(true);
    console.screen.set_live_lines([] { return std::vector<std::string>{std::string(100, 'x')}; });
    EXPECT_EQ(console.out.str(), std::string(59, 'x') + "\n");
}

TEST(ConsoleOps, WithoutATerminalEveryStepIsALineAndProgressEveryTenPercent)
{
    Console console(false);
    console.queues.log_queue->post("Запись");
    for (std::uint64_t written : {0, 5, 9, 10, 11, 25, 99, 100})
        console.queues.progress_queue->post({written, 100});
    console.queues.done_queue->post(DoneReport::ok());
    console.cycle();

    EXPECT_EQ(console.out.str(), "dev: Запись\n"
                                 "dev: 10 / 100 байт (10.0%)\n"
                                 "dev: 25 / 100 байт (25.0%)\n"
                                 "dev: 99 / 100 байт (99.0%)\n"
                                 "dev: 100 / 100 байт (100.0%)\n"
                                 "dev: Готово.\n");
    EXPECT_TRUE(console.ops.succeeded());
}

// An error's further lines (an access advice) were printed with the error;
// the result line takes its first line only, so the time is not glued
// behind the advice.
TEST(ConsoleBatch, AResultLineTakesTheFirstLineOfItsError)
{
    std::ostringstream out;
    std::ostringstream err;
    ConsoleScreen screen(out, err, false);
    const ConsoleBatch batch(screen, {SUCCESS, "", [](const std::string&, FailureReason) { return std::string("шаг"); }},
                             false);
    DeviceResult failed{"board-0", false,
                        "Не удалось открыть устройство: board-0: Отказано в доступе\nУ вас нет прав на доступ к плате "
                        "(board-0).\nЗатем отключите плату и подключите её снова.",
                        0.04};
    EXPECT_EQ(batch.result_line(failed),
              "board-0: Не удалось открыть устройство: board-0: Отказано в доступе, 0.0 с — шаг");
    EXPECT_EQ(batch.result_line({"board-1", true, "", 23.4}), "board-1: ok, 23.4 с");
}

}  // namespace

// An outcome is green on the output, red on the error stream, each only
// where that stream shows colours; the bell goes to the error stream.
TEST(ConsoleScreen, OutcomesAreColouredOnlyOnStreamsThatShowColours)
{
    struct Case {
        ScreenColours colours;
        std::string ok_line;
        std::string failure_line;
    };
    const Case cases[] = {
        {{true, true}, "\x1b[32mdev: ok\x1b[0m\n", "\x1b[31mdev: ошибка\x1b[0m\n"},
        {{true, false}, "\x1b[32mdev: ok\x1b[0m\n", "dev: ошибка\n"},
        {{false, false}, "dev: ok\n", "dev: ошибка\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        ConsoleScreen screen(out, err, false, 80, c.colours);
        screen.print_result("dev: ", "ok", true);
        screen.print_result("dev: ", "ошибка", false);
        screen.ring_bell();
        EXPECT_EQ(out.str(), c.ok_line);
        EXPECT_EQ(err.str(), c.failure_line + "\a");
    }
}
