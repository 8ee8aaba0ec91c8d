#include "report_poll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes every window operation down as one line, in call order.
class RecordingOps : public WindowOps {
public:
    // A prefix names the operation and its argument follows; the boxes join title and text with
    // "|", so an empty text still leaves the bar at the end.
    std::vector<std::string> calls;

    void append_log(const std::string& text) override { calls.push_back("log:" + text); }
    void set_progress_value(double percent) override
    {
        // std::to_string writes a double with six decimals, so 10.0 is recorded as
        // "value:10.000000"; expected lists must spell it the same way.
        calls.push_back("value:" + std::to_string(percent));
    }
    void set_progress_label(const std::string& text) override { calls.push_back("label:" + text); }
    void restore_busy_set() override { calls.push_back("restore"); }
    void show_info_box(const std::string& title, const std::string& text) override
    {
        calls.push_back("info:" + title + "|" + text);
    }
    void show_error_box(const std::string& title, const std::string& text) override
    {
        calls.push_back("error:" + title + "|" + text);
    }
    void arm_next_poll(int delay_ms) override { calls.push_back("arm:" + std::to_string(delay_ms)); }
};

// In order: the log line, the title of the box and its text. The log line brings its own line
// break and is recorded with just that one.
const SuccessTexts AUTOPILOT_SUCCESS{"Готово. Устройство перезапустится.\n", "Успешно",
                                     "ПО загружено. Устройство перезапустится."};

class PollTest : public ::testing::Test {
protected:
    ReportQueues queues;
    RecordingOps ops;

    // Clears the record first, so a second call within one test returns only what its own cycle
    // did.
    std::vector<std::string> cycle(const SuccessTexts& success = AUTOPILOT_SUCCESS)
    {
        ops.calls.clear();
        poll_queues_once(queues, ops, success);
        return ops.calls;
    }
};

TEST_F(PollTest, LogTextsGetExactlyOneFinalLineBreak)
{
    queues.log_queue->post("Стирание памяти");
    queues.log_queue->post("Готово\n");
    queues.log_queue->post("первая\nвторая\n");
    // An empty text is still shown, as a bare line break. The text above it keeps its inner break
    // and stays one call.
    queues.log_queue->post("");
    EXPECT_EQ(cycle(), (std::vector<std::string>{"log:Стирание памяти\n", "log:Готово\n",
                                                  "log:первая\nвторая\n", "log:\n", "arm:150"}));
}

TEST_F(PollTest, ProgressLabelsFollowPrintfFormat)
{
    struct Case {
        ProgressReport report;
        double percent;
        std::string label;
    };
    // Percentages are rounded for the label only: 100 * 64 / 65 = 98.4615... is passed on in full
    // but shown as 98.5%. A total of zero must give 0.0 rather than the result of dividing 0 by 0.
    const std::vector<Case> cases{
        {{6400, 98304}, 100.0 * 6400 / 98304, "6400 / 98304 байт (6.5%)"},
        {{0, 0}, 0.0, "0 / 0 байт (0.0%)"},
        {{98304, 98304}, 100.0, "98304 / 98304 байт (100.0%)"},
        {{64, 65}, 100.0 * 64 / 65, "64 / 65 байт (98.5%)"},
        // 0.25 % lies exactly between 0.2 and 0.3: printf rounds to even.
        {{1, 400}, 0.25, "1 / 400 байт (0.2%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_DOUBLE_EQ(progress_percent(c.report), c.percent);
        EXPECT_EQ(progress_label_text(c.report), c.label);
    }
}

TEST_F(PollTest, EveryProgressItemIsShownInTurn)
{
    // Both reports wait in the same cycle, and the older one must not be skipped in favour of the
    // newer.
    queues.progress_queue->post({0, 65});
    queues.progress_queue->post({64, 65});
    EXPECT_EQ(cycle(),
              (std::vector<std::string>{"value:0.000000", "label:0 / 65 байт (0.0%)",
                                        "value:" + std::to_string(100.0 * 64 / 65),
                                        "label:64 / 65 байт (98.5%)", "arm:150"}));
}

TEST_F(PollTest, OkAfterLowerProgressEndsAtHundredAndRestoresFirst)
{
    // Posted in the reverse of the order in which the cycle handles them. Were the completion
    // handled before the progress report, the display would end at 10 instead of 100.
    queues.done_queue->post(DoneReport::ok());
    queues.progress_queue->post({10, 100});
    queues.log_queue->post("Проверка и перезапуск");
    EXPECT_EQ(cycle(),
              (std::vector<std::string>{"log:Проверка и перезапуск\n", "value:10.000000",
                                        "label:10 / 100 байт (10.0%)", "restore",
                                        "log:Готово. Устройство перезапустится.\n", "value:100.000000",
                                        "label:Загрузка завершена.",
                                        "info:Успешно|ПО загружено. Устройство перезапустится.",
                                        "arm:150"}));
}

TEST_F(PollTest, ErrorLeavesProgressAloneAndRestoresBeforeTheBox)
{
    // The log line puts a prefix before the error text, while the box shows the text alone. No
    // value or label call may appear, so the display stays where the update stopped.
    queues.done_queue->post(DoneReport::error("HID write: отправлено -1 байт из 65", FailureReason::unplugged));
    EXPECT_EQ(cycle(), (std::vector<std::string>{
                           "restore", "log:Ошибка: HID write: отправлено -1 байт из 65\n",
                           "error:Ошибка загрузки|HID write: отправлено -1 байт из 65", "arm:150"}));
}

TEST_F(PollTest, EmptyErrorTextGivesEmptyBox)
{
    queues.done_queue->post(DoneReport::error("", FailureReason::internal_error));
    EXPECT_EQ(cycle(), (std::vector<std::string>{"restore", "log:Ошибка: \n",
                                                  "error:Ошибка загрузки|", "arm:150"}));
}

TEST_F(PollTest, TwoDoneReportsInOneCycleAreBothHandled)
{
    const SuccessTexts transmitter{"Готово. Пульт перезапущен.\n", "Успех",
                                   "Прошивка загружена. Пульт перезапущен."};
    // The first report must not end the handling: each one gets its own restore, log line and box,
    // in posting order.
    queues.done_queue->post(DoneReport::error("Таймаут чтения ответа", FailureReason::timeout));
    queues.done_queue->post(DoneReport::ok());
    EXPECT_EQ(cycle(transmitter),
              (std::vector<std::string>{"restore", "log:Ошибка: Таймаут чтения ответа\n",
                                        "error:Ошибка загрузки|Таймаут чтения ответа", "restore",
                                        "log:Готово. Пульт перезапущен.\n", "value:100.000000",
                                        "label:Загрузка завершена.",
                                        "info:Успех|Прошивка загружена. Пульт перезапущен.",
                                        "arm:150"}));
}

TEST_F(PollTest, EmptyQueuesOnlyArmTheNextCycle)
{
    EXPECT_EQ(cycle(), (std::vector<std::string>{"arm:150"}));
    // An idle cycle still arms the next one; otherwise polling would stop the first time the
    // queues were empty.
    EXPECT_EQ(cycle(), (std::vector<std::string>{"arm:150"}));
}

TEST_F(PollTest, WhatArrivesDuringTheBoxWaitsForTheNextCycle)
{
    // A worker posting while the completion box is open: the item lands in
    // the queue after the drain of log_queue and shows in the next cycle.
    class PostingOps : public RecordingOps {
    public:
        // A local class cannot reach the fixture's members without an object, so it is given a
        // pointer, which must be set before polling.
        ReportQueues* queues = nullptr;
        void show_info_box(const std::string& title, const std::string& text) override
        {
            RecordingOps::show_info_box(title, text);
            queues->log_queue->post("поздно");
        }
    } posting;
    posting.queues = &queues;
    queues.done_queue->post(DoneReport::ok());
    poll_queues_once(queues, posting, AUTOPILOT_SUCCESS);
    // The next cycle is armed last even though a new text is already waiting.
    EXPECT_EQ(posting.calls.back(), "arm:150");
    EXPECT_EQ(std::count(posting.calls.begin(), posting.calls.end(), "log:поздно\n"), 0);
    posting.calls.clear();
    poll_queues_once(queues, posting, AUTOPILOT_SUCCESS);
    EXPECT_EQ(posting.calls, (std::vector<std::string>{"log:поздно\n", "arm:150"}));
}

// The console's cycle: a worker's last progress report comes before the step
// it posted after it, and the completion after everything, whatever the
// queues; what is posted during the cycle waits for the next one.
TEST_F(PollTest, PostingOrderCycleFollowsTheWorkersOrderAcrossQueues)
{
    class PostingOps : public RecordingOps {
    public:
        ReportQueues* queues = nullptr;
        void set_progress_label(const std::string& text) override
        {
            RecordingOps::set_progress_label(text);
            // The label is set twice in this cycle, for the 64 / 65 report and again on
            // completion. Without the flag a second text would be posted and the next cycle would
            // show two.
            if (!posted)
                queues->log_queue->post("позже");
            posted = true;
        }
        bool posted = false;
    } posting;
    posting.queues = &queues;
    queues.log_queue->post("Запись прошивки");
    queues.progress_queue->post({64, 65});
    // This text is still queued when the label call posts another one behind it, so the cycle must
    // tell what was there at its start from what came later, even within one queue.
    queues.log_queue->post("Проверка и перезапуск");
    queues.done_queue->post(DoneReport::ok());

    poll_queues_in_posting_order(queues, posting, AUTOPILOT_SUCCESS);

    EXPECT_EQ(posting.calls,
              (std::vector<std::string>{"log:Запись прошивки\n", "value:" + std::to_string(100.0 * 64 / 65),
                                        "label:64 / 65 байт (98.5%)", "log:Проверка и перезапуск\n", "restore",
                                        "log:Готово. Устройство перезапустится.\n", "value:100.000000",
                                        "label:Загрузка завершена.",
                                        "info:Успешно|ПО загружено. Устройство перезапустится.", "arm:150"}));
    posting.calls.clear();
    poll_queues_in_posting_order(queues, posting, AUTOPILOT_SUCCESS);
    EXPECT_EQ(posting.calls, (std::vector<std::string>{"log:позже\n", "arm:150"}));
}

TEST(ReportQueueTest, KeepsOrderAcrossThreadsAndNeverWaits)
{
    // The worker's lambda holds a copy of the pointer, so the queue outlives this test body should
    // an assertion leave it early.
    auto queue = std::make_shared<ReportQueue<int>>();
    EXPECT_FALSE(queue->take().has_value());
    constexpr int COUNT = 20000;
    start_detached_worker([queue] {
        for (int i = 0; i < COUNT; ++i)
            queue->post(i);
    });
    int expected = 0;
    while (expected < COUNT) {
        // An empty result only means that the worker has not posted the next number yet, so the
        // loop tries again.
        if (auto item = queue->take()) {
            // Comparing with a running count catches a lost, repeated or reordered item: if 5 went
            // missing, 6 would arrive while 5 is expected.
            ASSERT_EQ(*item, expected);
            ++expected;
        }
    }
    EXPECT_FALSE(queue->take().has_value());
}

}  // namespace
