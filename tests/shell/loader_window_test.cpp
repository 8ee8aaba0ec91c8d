/*
 * Builds a whole SampleWindow and checks what a user would meet: where the window opens, how the
 * cards share its space, what the log shows and what a finished job reports. RecordingDialogs
 * stands in for message boxes, so a result is read from `boxes` instead of being clicked away.
 * Most tests share a fixture that gives each one a fresh window; the position tests build their
 * own because they need other sizes. Closing the window ends the process, so that case runs in a
 * child process.
 */
#include "qt_printers.h"
#include "recording_dialogs.h"
#include "sample_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The window is given a reference to `dialogs`, so `dialogs` has to be declared first: it is then
// built before the window and destroyed after it.
class LoaderWindowTest : public ::testing::Test {
protected:
    RecordingDialogs dialogs;
    SampleWindow window{dialogs};

    void show_window()
    {
        window.root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.root));
    }

    QString log() const { return window.log_text->toPlainText(); }
};

TEST(WindowSetup, CentresOnTheScreenBeforeAnyWidgetWithTitleAndSizes)
{
    RecordingDialogs dialogs;
    SampleWindow window(dialogs, SampleWindow::setup({200, 150}, {521, 481}));
    const QSize screen = window.root->screen()->geometry().size();
    // Screen and window are halved separately, each rounded down: 521 / 2 is 260 and 481 / 2 is
    // 240, so an 800 x 600 screen gives 400 - 260 = 140 and 300 - 240 = 60.
    const QPoint expected(screen.width() / 2 - 260, screen.height() / 2 - 240);
    EXPECT_EQ(window.root->geometry(), QRect(expected, QSize(521, 481)));
    EXPECT_EQ(window.root->windowTitle(), QStringLiteral("Brenvik i6 — Загрузчик прошивки"));
    EXPECT_EQ(window.root->minimumSize(), QSize(200, 150));

    // The position is the whole window's, frame included.
    window.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.root));
    // Where the platform draws a frame, geometry() would start below the title bar, so the shown
    // window is measured with frameGeometry().
    EXPECT_EQ(window.root->frameGeometry().topLeft(), expected);
}

TEST(WindowSetup, WindowLargerThanTheScreenGetsNegativeOffsets)
{
    RecordingDialogs dialogs;
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // On an 800 x 600 screen this makes 1001 x 701, placed at 400 - 500 = -100 and 300 - 350 =
    // -50.
    const QSize big = screen + QSize(201, 101);
    SampleWindow window(dialogs, SampleWindow::setup({200, 150}, big));
    EXPECT_EQ(window.root->pos(), QPoint(screen.width() / 2 - big.width() / 2, screen.height() / 2 - big.height() / 2));
    EXPECT_LT(window.root->pos().x(), 0);
    EXPECT_LT(window.root->pos().y(), 0);
}

TEST_F(LoaderWindowTest, WindowBackgroundIsBg)
{
    // grab() lays out and draws a window that has not been shown, so it comes before the header
    // card's geometry is read. Pixel (4, 4) lies in the 16-pixel margin around the cards.
    const QImage image = window.root->grab().toImage();
    EXPECT_EQ(image.pixelColor(4, 4), QColor(qcolor_name("bg")));
    EXPECT_EQ(image.pixelColor(window.header_card->geometry().center()), QColor(qcolor_name("card_bg")));
}

TEST_F(LoaderWindowTest, CardsStackWithMarginsThatAddUp)
{
    show_window();
    struct Gap {
        QFrame* above;
        QFrame* below;
        int gap;
    };
    EXPECT_EQ(window.header_card->geometry().top(), 16);
    // QRect::bottom() is the last row inside the card, hence the extra - 1: a card ending on row
    // 99 and the next starting on row 112 have 112 - 99 - 1 = 12 free rows between them.
    for (const Gap& g : {Gap{window.header_card, window.file_card, 12}, Gap{window.file_card, window.port_card, 8},
                         Gap{window.port_card, window.flash_card, 12}, Gap{window.flash_card, window.progress_card, 12},
                         Gap{window.progress_card, window.log_card, 8}})
        EXPECT_EQ(g.below->geometry().top() - g.above->geometry().bottom() - 1, g.gap);
    EXPECT_EQ(window.root->height() - window.log_card->geometry().bottom() - 1, 16);
    for (QFrame* card : {window.header_card, window.file_card, window.log_card}) {
        EXPECT_EQ(card->geometry().left(), 16);
        EXPECT_EQ(window.root->width() - card->geometry().right() - 1, 16);
    }
}

TEST_F(LoaderWindowTest, ExtraHeightGoesToTheLogCardAloneAndWidthToEveryCard)
{
    show_window();  // 520 x 600, where every card has its natural height
    auto heights = [&] {
        std::vector<int> h;
        for (QFrame* card : {window.header_card, window.file_card, window.port_card, window.flash_card,
                             window.progress_card})
            h.push_back(card->height());
        return h;
    };
    const std::vector<int> fixed_heights = heights();
    const int log_height = window.log_card->height();
    const int field_width = window.entry_file->width();
    const int bar_width = window.progress->width();
    const int port_width = window.combo_port->width();

    // The window grows by 100 x 220. A card is as wide as the window less two margins of 16, and
    // the log text loses another 2 x 16 to its card's padding: 620 - 32 - 32 = 556.
    window.root->resize(620, 820);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.log_card->height() == log_height + 220; }, 5000));
    EXPECT_EQ(heights(), fixed_heights);
    for (QFrame* card : {window.header_card, window.file_card, window.port_card, window.flash_card,
                         window.progress_card, window.log_card})
        EXPECT_EQ(card->width(), 620 - 32);
    EXPECT_EQ(window.entry_file->width(), field_width + 100);
    EXPECT_EQ(window.progress->width(), bar_width + 100);
    EXPECT_EQ(window.combo_port->width(), port_width);
    EXPECT_EQ(window.log_text->width(), 620 - 32 - 32);

    window.root->resize(100, 100);
    EXPECT_EQ(window.root->size(), QSize(520, 480));
}

TEST_F(LoaderWindowTest, LogAppendsTextUnchangedAndScrollsToTheEnd)
{
    window._log("Файл: a.bin");
    window._log("\nРазмер: 1 байт\n");
    window._log("");
    EXPECT_EQ(log(), QStringLiteral("Файл: a.bin\nРазмер: 1 байт\n"));

    for (int i = 0; i < 200; ++i)
        window._log("строка " + std::to_string(i) + "\n");
    QScrollBar* scroll = window.log_text->verticalScrollBar();
    // With nothing to scroll, value and maximum would both be 0 and the next check would prove
    // nothing.
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());

    scroll->setValue(0);
    window._log("");
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(log().endsWith(QStringLiteral("строка 199\n")));
}

TEST_F(LoaderWindowTest, LogDrawsBeforeReturningWithoutInputOrTimers)
{
    show_window();
    QApplication::processEvents();
    PaintCounter counter;
    window.log_text->viewport()->installEventFilter(&counter);

    bool timer_ran = false;
    QTimer::singleShot(0, window.root, [&] { timer_ran = true; });
    window.log_text->setFocus();
    // A full pass of the event loop inside _log() would deliver this key, typing an x into the
    // log, and would fire the timer. The event queue owns the posted event and deletes it.
    QCoreApplication::postEvent(window.log_text, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));

    window._log("Блок записан.\n");

    EXPECT_GT(counter.paints, 0);
    EXPECT_FALSE(timer_ran);
    EXPECT_EQ(log(), QStringLiteral("Блок записан.\n"));
    // Shows that the timer really was pending. The checks above come first because this wait lets
    // the key through as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer_ran; }, 5000));
}

TEST_F(LoaderWindowTest, LogCursorIsDrawnWhite)
{
    show_window();
    QApplication::setActiveWindow(window.root);
    window.log_text->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.log_text->hasFocus(); }, 5000));
    window._log("Готово.");
    window.log_text->moveCursor(QTextCursor::End);
    const QRect cursor = window.log_text->cursorRect();
    const QImage shown = window.log_text->viewport()->grab().toImage();
    // The cursor is one pixel wide, with the dark background right beside it. It is drawn only
    // while the log has the focus, hence the wait above.
    EXPECT_EQ(shown.pixelColor(cursor.left(), cursor.center().y()), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(cursor.left() + 1, cursor.center().y()), QColor(qcolor_name("log_bg")));
}

TEST_F(LoaderWindowTest, PollDrivesTheCommonWidgetsAndArmsItsTimer)
{
    window.queues.log_queue->post("Пинг…");
    window.queues.progress_queue->post({512, 1024});
    window._poll_queues();
    EXPECT_EQ(log(), QStringLiteral("Пинг…\n"));
    EXPECT_EQ(window.progress->value(), 500);
    EXPECT_EQ(window.label_progress->text(), QStringLiteral("512 / 1024 байт (50.0%)"));

    // The bar shows the label's value, tenths included.
    window.queues.progress_queue->post({6400, 98304});
    window._poll_queues();
    EXPECT_EQ(window.progress->value(), 65);
    EXPECT_EQ(window.label_progress->text(), QStringLiteral("6400 / 98304 байт (6.5%)"));

    // From here on the test no longer calls _poll_queues(): the timer armed by the earlier polls
    // has to pick the reports up. The error leaves the bar at 99.9 %, which is 999.
    window.queues.progress_queue->post({999, 1000});
    window.queues.done_queue->post(DoneReport::error("Нет ответа", FailureReason::timeout));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.boxes.empty(); }, 5000));
    EXPECT_EQ(window.progress->value(), 999);
    EXPECT_EQ(window.busy_restores, 1);
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{{BoxKind::error, "Ошибка загрузки", "Нет ответа"}}));
    EXPECT_EQ(dialogs.last_parent, window.root);

    window.queues.done_queue->post(DoneReport::ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.boxes.size() == 2; }, 5000));
    EXPECT_EQ(dialogs.boxes[1], (RecordedBox{BoxKind::information, "Успех", "Прошивка загружена."}));
    EXPECT_TRUE(log().endsWith(QStringLiteral("Ошибка: Нет ответа\nГотово.\n")));
}

// Closing the window ends the process at once, while a worker thread is
// still busy and would never finish on its own.
TEST(LoaderWindowExit, ClosingTheWindowEndsTheProcessDuringAWorker)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A block that merely returns counts as a failure, so run() has to end in an exit with code 0.
    EXPECT_EXIT(
        {
            RecordingDialogs dialogs;
            SampleWindow window(dialogs);
            static std::atomic<bool> keep_busy{true};
            start_detached_worker([] {
                // Nothing clears the flag, so the thread spins until the process ends. Being
                // static, the flag does not go away with the block's locals.
                while (keep_busy.load())
                    std::this_thread::yield();
            });
            QTimer::singleShot(0, window.root, [&] { window.root->close(); });
            window.run();
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
