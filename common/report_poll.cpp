/*
 * Carries a worker's reports from the three queues to the window through WindowOps. Each cycle
 * takes items without waiting, passes them to the matching show helper, and as its last step arms
 * the next cycle, so polling continues only if a cycle reaches its end. One cycle empties queue
 * after queue; the other merges them by posting number.
 */
#include "report_poll.h"
#include "user_text.h"

#include "c_format.h"

#include <algorithm>
#include <cstdint>

namespace {

void show_log_text(WindowOps& ops, const std::string& text)
{
    // The emptiness test comes first because back() on an empty string is undefined; an empty text
    // is logged as a blank line.
    if (!text.empty() && text.back() == '\n')
        ops.append_log(text);
    else
        ops.append_log(text + "\n");
}

void show_done(WindowOps& ops, const DoneReport& done, const SuccessTexts& success)
{
    ops.restore_busy_set();
    if (done.status == DoneReport::Status::ok) {
        ops.append_log(user_text("SuccessTexts", success.log_line));
        ops.set_progress_value(100);
        ops.set_progress_label(user_text("ReportPoll", "Загрузка завершена."));
        ops.show_info_box(user_text("SuccessTexts", success.box_title), user_text("SuccessTexts", success.box_text));
    } else {
        ops.append_log(filled(user_text("ReportPoll", "Ошибка: %1"), {done.error_text}) + "\n");
        ops.note_failure_reason(done.reason);
        ops.show_error_box(user_text("ReportPoll", "Ошибка загрузки"), done.error_text);
    }
}

void show_progress(WindowOps& ops, const ProgressReport& report)
{
    ops.set_progress_value(progress_percent(report));
    ops.set_progress_label(progress_label_text(report));
}

}  // namespace

double progress_percent(const ProgressReport& report)
{
    // Dividing by a zero total would give NaN or infinity. Otherwise 512 of 2048 bytes gives 25.0.
    if (report.total == 0)
        return 0.0;
    return 100.0 * static_cast<double>(report.written) / static_cast<double>(report.total);
}

std::string progress_label_text(const ProgressReport& report)
{
    return filled(user_text("ReportPoll", "%1 / %2 байт (%3%)"),
                  {std::to_string(report.written), std::to_string(report.total), c_fixed(progress_percent(report), 1)});
}

void poll_queues_once(ReportQueues& queues, WindowOps& ops, const SuccessTexts& success)
{
    while (auto text = queues.log_queue->take())
        show_log_text(ops, *text);
    while (auto report = queues.progress_queue->take())
        show_progress(ops, *report);
    while (auto done = queues.done_queue->take())
        show_done(ops, *done, success);
    ops.arm_next_poll(POLL_INTERVAL_MS);
}

void poll_queues_in_posting_order(ReportQueues& queues, WindowOps& ops, const SuccessTexts& success)
{
    constexpr std::uint64_t NONE = UINT64_MAX;
    // The counter holds the number the next post will get. If it reads 7, this cycle takes items 0
    // to 6 and leaves 7 for the next one, so a busy worker cannot prolong the cycle endlessly. An
    // empty queue's NONE is never below it.
    const std::uint64_t cycle_start = queues.posting_counter->load();
    for (;;) {
        const std::uint64_t log = queues.log_queue->oldest_number().value_or(NONE);
        const std::uint64_t progress = queues.progress_queue->oldest_number().value_or(NONE);
        const std::uint64_t done = queues.done_queue->oldest_number().value_or(NONE);
        const std::uint64_t oldest = std::min({log, progress, done});
        if (oldest >= cycle_start)
            break;
        // The shared counter makes numbers unique, so only one queue matches. That queue is not
        // empty, and dereferencing take() relies on this being the only taking thread.
        if (oldest == log)
            show_log_text(ops, *queues.log_queue->take());
        else if (oldest == progress)
            show_progress(ops, *queues.progress_queue->take());
        else
            show_done(ops, *queues.done_queue->take(), success);
    }
    ops.arm_next_poll(POLL_INTERVAL_MS);
}
