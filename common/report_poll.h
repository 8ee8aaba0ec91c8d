#pragma once

#include "reports.h"

#include <string>

// The window operations one poll cycle needs. The window implements them on
// its widgets; tests record them.
class WindowOps {
public:
    virtual ~WindowOps() = default;
    virtual void append_log(const std::string& text) = 0;
    virtual void set_progress_value(double percent) = 0;
    virtual void set_progress_label(const std::string& text) = 0;
    virtual void restore_busy_set() = 0;
    virtual void show_info_box(const std::string& title, const std::string& text) = 0;
    virtual void show_error_box(const std::string& title, const std::string& text) = 0;
    // Told just before the error box; the windows show no reason.
    virtual void note_failure_reason(FailureReason) {}
    virtual void arm_next_poll(int delay_ms) = 0;
};

// The texts that differ between the two programs when an update succeeds.
// Russian texts of the code, translated in the context "SuccessTexts" as
// they are shown.
struct SuccessTexts {
    const char* log_line;
    const char* box_title;
    const char* box_text;
};

inline constexpr int POLL_INTERVAL_MS = 150;

// One poll cycle: drains the log, progress and done queues in that order
// into `ops`, then arms the next cycle.
void poll_queues_once(ReportQueues& queues, WindowOps& ops, const SuccessTexts& success);

// One poll cycle of a console: the same items and operations, but taken in
// the order the worker posted them across the three queues, so that no
// progress line comes after the step that followed it. Takes what was posted
// before the cycle began.
void poll_queues_in_posting_order(ReportQueues& queues, WindowOps& ops, const SuccessTexts& success);

// "%u / %u байт (%.1f%%)" as printf writes it in the C locale.
std::string progress_label_text(const ProgressReport& report);
double progress_percent(const ProgressReport& report);
