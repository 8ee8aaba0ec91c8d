#pragma once

// The console programs' side of the report poll: each device being updated
// has its own ConsoleDeviceOps, the window operations the poll drives, and
// all of them write through one ConsoleScreen.

#include "report_poll.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Where the console writes. On a terminal (`live`) the last lines of the
// output are one line per device, redrawn in place; lines printed meanwhile
// go above them. Elsewhere every line is printed once, as it comes.
// Which of the console's two streams shows colours.
struct ScreenColours {
    bool out = false;
    bool err = false;
};

class ConsoleScreen {
public:
    ConsoleScreen(std::ostream& out, std::ostream& err, bool live, int columns = 80, ScreenColours colours = {});

    bool live() const { return live_; }
    // Whether standard output has failed to take a line; it takes no more.
    bool output_failed() const { return out_.fail(); }
    // Whether this run has gone past its checks to the devices, so that
    // updates it starts run on without the output.
    bool updating() const { return updating_; }
    void set_updating() { updating_ = true; }

    // Prints every line of `text` (a last line break is optional), each
    // behind `prefix`; errors go to the error stream.
    void print(const std::string& prefix, const std::string& text, bool error = false);
    // The same for an outcome: a success in green on the output, a failure
    // in red on the error stream, where that stream shows colours.
    void print_result(const std::string& prefix, const std::string& text, bool ok);

    // Rings the terminal's bell: BEL on the error stream.
    void ring_bell();

    // The lines at the bottom of a terminal, drawn again by `redraw` when
    // they changed; ignored when not live.
    void set_live_lines(std::function<std::vector<std::string>()> lines);
    void redraw();

private:
    void print_lines(const std::string& prefix, const std::string& text, bool error, const char* colour);
    void clear_live_lines();
    void draw_live_lines();

    std::ostream& out_;
    std::ostream& err_;
    const bool live_;
    const int columns_;
    const ScreenColours colours_;
    std::function<std::vector<std::string>()> live_lines_;
    std::vector<std::string> drawn_;  // what the terminal shows now
    bool updating_ = false;
};

// One device's window operations. The poll's log texts become printed
// lines (the last step also shows in the device's live line), its progress
// the live line or, without a terminal, a line at every further 10 % (with
// `every_progress_line`, a line for every report), and its completion the
// device's result.
class ConsoleDeviceOps : public WindowOps {
public:
    ConsoleDeviceOps(ConsoleScreen& screen, std::string name, bool every_progress_line);

    void append_log(const std::string& text) override;
    void set_progress_value(double percent) override;
    void set_progress_label(const std::string& text) override;
    void restore_busy_set() override;
    void show_info_box(const std::string& title, const std::string& text) override;
    void show_error_box(const std::string& title, const std::string& text) override;
    void note_failure_reason(FailureReason reason) override { failure_reason_ = reason; }
    void arm_next_poll(int delay_ms) override;

    const std::string& name() const { return name_; }
    bool finished() const { return finished_; }
    bool succeeded() const { return succeeded_; }
    const std::string& error_text() const { return error_text_; }
    FailureReason failure_reason() const { return failure_reason_; }
    // The outcome as the lines said it: the success line, or the error.
    std::string outcome_text() const;
    // The delay the poll asked for its next cycle; -1 before the first.
    int next_poll_delay_ms() const { return next_poll_delay_ms_; }

    // "name  [#####-----]  6400 / 98304 байт (6.5%)  step", or the result.
    std::string live_line() const;

private:
    ConsoleScreen& screen_;
    const std::string name_;
    const std::string prefix_;
    const bool every_progress_line_;

    std::string step_;
    double percent_ = 0;
    std::string progress_label_;
    int printed_tenths_ = 0;  // progress lines printed without a terminal: 10 %, 20 %, ...
    bool finished_ = false;
    bool succeeded_ = false;
    std::string error_text_;
    FailureReason failure_reason_ = FailureReason::none;
    bool awaiting_result_ = false;  // finished, and the result box not yet shown
    std::string completion_line_;  // the poll's success or error line, printed with the result
    int next_poll_delay_ms_ = -1;
};
