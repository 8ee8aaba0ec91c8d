#pragma once

#include <QBasicTimer>
#include <QPlainTextEdit>

// The log panel: an editable plain-text view 8 lines high (its natural
// height; it grows and shrinks with the log card), font_log, log_fg text on
// log_bg, no border, 8 px inner padding, a vertical scroll bar and a white
// blinking insertion cursor; with the keyboard focus, a ring in log_fg.
class LogPanel : public QPlainTextEdit {
public:
    LogPanel();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Qt draws its own cursor by inverting the background (light grey on
    // log_bg); it is hidden and this one drawn in white instead.
    void set_cursor_shown(bool shown);
    QRect white_cursor_rect() const;

    QBasicTimer blink_;
    bool cursor_shown_ = false;
};

inline constexpr int LOG_PANEL_LINES = 8;
inline constexpr int LOG_PANEL_PADDING = 8;
