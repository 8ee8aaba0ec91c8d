#pragma once

#include <QBasicTimer>
#include <QPlainTextEdit>

// The log panel: an editable plain-text view 8 lines high (its natural
// height; it grows and shrinks with the log card), font_log, log_fg text on
// log_bg, no border, 8 px inner padding, a vertical scroll bar and a white
// blinking insertion cursor; with the keyboard focus, a ring in log_fg.
// Squeezed below one line and its padding, the panel gives up padding above
// and below first, so a window at its smallest size still shows a whole line.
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
    void resizeEvent(QResizeEvent* event) override;

private:
    // Qt draws its own cursor by inverting the background (light grey on
    // log_bg); it is hidden and this one drawn in white instead.
    void set_cursor_shown(bool shown);
    QRect white_cursor_rect() const;
    // The style sheet with this padding above and below the text.
    void set_vertical_padding(int padding);

    QBasicTimer blink_;
    bool cursor_shown_ = false;
    int vertical_padding_ = 0;
};

inline constexpr int LOG_PANEL_LINES = 8;
inline constexpr int LOG_PANEL_PADDING = 8;
// The least padding above and below, the focus ring included.
inline constexpr int LOG_PANEL_SQUEEZED_PADDING = 4;
