/*
 * Prints to two streams while keeping a block of live lines at the bottom of a terminal. Printing
 * erases that block, writes the text and draws the block again below it; `drawn_` holds what the
 * terminal shows, so it tells how far the cursor must move up. ConsoleDeviceOps turns the poll's
 * calls into state and printed lines: after `restore_busy_set` log text is held back until an info
 * or error box decides which stream it goes to.
 */
#include "console_ops.h"

#include "user_text.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

constexpr int BAR_WIDTH = 20;

// Select graphic rendition: green or red text, then back to the default.
constexpr const char* GREEN = "\x1b[32m";
constexpr const char* RED = "\x1b[31m";
constexpr const char* COLOUR_END = "\x1b[0m";

// Returns at least one line, which `append_log` needs for its `back()`. "a\nb\n" gives "a" and "b"
// without an empty third line; an empty text gives one empty line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (text.empty())
        lines.emplace_back();
    return lines;
}

std::string bar(double percent)
{
    // Rounds down: 6.5 % is 1.3 cells, so one is filled, and 99 % fills 19, so the bar is full
    // only from 100 %.
    const int filled = std::clamp(static_cast<int>(percent / 100.0 * BAR_WIDTH), 0, BAR_WIDTH);
    std::string drawn;
    for (int i = 0; i < BAR_WIDTH; ++i)
        drawn += i < filled ? "█" : "░";
    return drawn;
}

// Cut to what fits one terminal line, so that the cursor moves over the
// live lines stay right.
std::string fitted(const std::string& line, int columns)
{
    // Counts UTF-16 units rather than bytes, so a Cyrillic letter counts once. With 80 columns a
    // text of 80 is cut to 79, which keeps the terminal from wrapping it; a width of 1 or less
    // turns cutting off.
    const QString text = QString::fromStdString(line);
    return columns > 1 && text.size() >= columns ? text.left(columns - 1).toStdString() : line;
}

}  // namespace

ConsoleScreen::ConsoleScreen(std::ostream& out, std::ostream& err, bool live, int columns, ScreenColours colours)
    : out_(out), err_(err), live_(live), columns_(columns), colours_(colours)
{
}

void ConsoleScreen::print(const std::string& prefix, const std::string& text, bool error)
{
    print_lines(prefix, text, error, nullptr);
}

void ConsoleScreen::print_result(const std::string& prefix, const std::string& text, bool ok)
{
    const bool coloured = ok ? colours_.out : colours_.err;
    print_lines(prefix, text, !ok, coloured ? (ok ? GREEN : RED) : nullptr);
}

void ConsoleScreen::print_lines(const std::string& prefix, const std::string& text, bool error, const char* colour)
{
    std::ostream& stream = error ? err_ : out_;
    // This flushes `out_` before anything goes to `err_`; on a shared terminal the erasing would
    // otherwise take the new text with it.
    clear_live_lines();
    for (const std::string& line : lines_of(text)) {
        if (colour)
            stream << colour << prefix << line << COLOUR_END << '\n';
        else
            stream << prefix << line << '\n';
    }
    stream.flush();
    draw_live_lines();
}

void ConsoleScreen::ring_bell()
{
    err_ << '\a';
    err_.flush();
}

void ConsoleScreen::set_live_lines(std::function<std::vector<std::string>()> lines)
{
    clear_live_lines();
    live_lines_ = std::move(lines);
    draw_live_lines();
}

void ConsoleScreen::redraw()
{
    if (!live_ || !live_lines_)
        return;
    std::vector<std::string> lines = live_lines_();
    for (std::string& line : lines)
        line = fitted(line, columns_);
    // Two empty lists also end here, so the move below never gets a count of 0, which terminals
    // take as 1.
    if (lines == drawn_)
        return;
    if (lines.size() != drawn_.size()) {
        clear_live_lines();
        draw_live_lines();
        return;
    }
    out_ << "\x1b[" << drawn_.size() << 'A';
    for (const std::string& line : lines)
        out_ << "\r\x1b[2K" << line << '\n';
    out_.flush();
    drawn_ = std::move(lines);
}

void ConsoleScreen::clear_live_lines()
{
    if (drawn_.empty())
        return;
    // The cursor rests on the line below the block, so moving up by the block's size reaches its
    // first line; everything from there down is erased.
    out_ << "\x1b[" << drawn_.size() << "A\r\x1b[J";
    out_.flush();
    drawn_.clear();
}

void ConsoleScreen::draw_live_lines()
{
    if (!live_ || !live_lines_)
        return;
    for (const std::string& line : live_lines_()) {
        // Adds to `drawn_` without emptying it, so callers clear the old block first.
        drawn_.push_back(fitted(line, columns_));
        out_ << drawn_.back() << '\n';
    }
    out_.flush();
}

// `prefix_` is built from the member `name_`, which is declared before it and so already set; the
// parameter has been moved from by then.
ConsoleDeviceOps::ConsoleDeviceOps(ConsoleScreen& screen, std::string name, bool every_progress_line)
    : screen_(screen), name_(std::move(name)), prefix_(name_ + ": "), every_progress_line_(every_progress_line)
{
}

void ConsoleDeviceOps::append_log(const std::string& text)
{
    // The poll's success or error line comes between the completion and its
    // box; it is printed with the result, on the stream the result needs.
    if (awaiting_result_) {
        completion_line_ += text;
        return;
    }
    const std::vector<std::string> lines = lines_of(text);
    // A text ending in a blank line, such as "a\n\n", would leave the live line without a step, so
    // the line before it is taken.
    step_ = lines.back().empty() && lines.size() > 1 ? lines[lines.size() - 2] : lines.back();
    screen_.print(prefix_, text);
}

void ConsoleDeviceOps::set_progress_value(double percent) { percent_ = percent; }

void ConsoleDeviceOps::set_progress_label(const std::string& text)
{
    progress_label_ = text;
    // Uses the percentage stored last, so the value must be set before its label. 37 % gives 3,
    // printed if no higher tenth was; a jump from 9 % to 35 % prints one line.
    const int tenths = static_cast<int>(std::floor(percent_ / 10.0));
    if (!screen_.live() && !finished_ && (tenths > printed_tenths_ || every_progress_line_)) {
        printed_tenths_ = tenths;
        screen_.print(prefix_, text);
    }
}

void ConsoleDeviceOps::restore_busy_set()
{
    finished_ = true;
    awaiting_result_ = true;
}

void ConsoleDeviceOps::show_info_box(const std::string&, const std::string&)
{
    // The state is set before printing, because `print` also draws the live lines, which may ask
    // this device for its result.
    succeeded_ = true;
    awaiting_result_ = false;
    screen_.print(prefix_, completion_line_);
}

void ConsoleDeviceOps::show_error_box(const std::string&, const std::string& text)
{
    error_text_ = text;
    awaiting_result_ = false;
    screen_.print(prefix_, completion_line_, true);
}

std::string ConsoleDeviceOps::outcome_text() const
{
    if (!succeeded_)
        return error_text_;
    std::string line = completion_line_;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

void ConsoleDeviceOps::arm_next_poll(int delay_ms) { next_poll_delay_ms_ = delay_ms; }

std::string ConsoleDeviceOps::live_line() const
{
    if (finished_)
        return name_ + "  "
            + (succeeded_ ? std::string("ok") : filled(user_text("ConsoleOps", "ошибка: %1"), {error_text_}));
    return name_ + "  " + bar(percent_) + "  " + progress_label_ + (step_.empty() ? "" : "  " + step_);
}
