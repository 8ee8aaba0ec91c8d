/*
 * Draws an editable log view with its own white blinking cursor and a padding that shrinks with
 * the panel's height. Focus events, cursor moves and the blink timer change cursor_shown_, and
 * paintEvent draws the cursor over the base class's text from that flag. resizeEvent works out the
 * padding and rebuilds the style sheet through set_vertical_padding.
 */
#include "log_panel.h"

#include "look.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

LogPanel::LogPanel()
{
    setFont(make_font_log());
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    document()->setDocumentMargin(0);
    set_vertical_padding(LOG_PANEL_PADDING);
    // Hides Qt's own cursor, which would otherwise be drawn beside the white one.
    setCursorWidth(0);
    // Tab and Shift+Tab move the focus on, as from every other control.
    setTabChangesFocus(true);
    // Keep the white cursor visible while the user types or clicks.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (hasFocus())
            set_cursor_shown(true);
    });
}

QSize LogPanel::sizeHint() const
{
    // With a line spacing of 14 pixels the height is 14 * 8 + 2 * 8 = 128.
    return {QPlainTextEdit::sizeHint().width(), fontMetrics().lineSpacing() * LOG_PANEL_LINES + 2 * LOG_PANEL_PADDING};
}

QSize LogPanel::minimumSizeHint() const
{
    return {QPlainTextEdit::minimumSizeHint().width(), fontMetrics().lineSpacing() + 2 * LOG_PANEL_SQUEEZED_PADDING};
}

// The ring's width is taken off `padding`, which must therefore be at least FOCUS_RING_WIDTH.
void LogPanel::set_vertical_padding(int padding)
{
    vertical_padding_ = padding;
    // The keyboard focus shows as a ring in the text colour, taken from the
    // padding as the buttons' ring is, so that the focus moves no text.
    setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2;"
                                 " border: %3px solid transparent; padding: %4px %5px; }"
                                 "QPlainTextEdit:focus { border-color: %2; }")
                      .arg(qcolor_name("log_bg"), qcolor_name("log_fg"))
                      .arg(FOCUS_RING_WIDTH)
                      .arg(padding - FOCUS_RING_WIDTH)
                      .arg(LOG_PANEL_PADDING - FOCUS_RING_WIDTH));
}

void LogPanel::resizeEvent(QResizeEvent* event)
{
    // Half of the height that one line leaves over. With a line spacing of 14, an event height of
    // 26 gives a padding of 6; heights from 30 up give 8, and heights of 22 or less give 4.
    const int room = (event->size().height() - fontMetrics().lineSpacing()) / 2;
    const int padding = std::clamp(room, LOG_PANEL_SQUEEZED_PADDING, LOG_PANEL_PADDING);
    // A new style sheet makes Qt polish the panel again, so it is set only when the padding
    // changes.
    if (padding != vertical_padding_)
        set_vertical_padding(padding);
    QPlainTextEdit::resizeEvent(event);
}

QRect LogPanel::white_cursor_rect() const
{
    const QRect rect = cursorRect();
    return {rect.left(), rect.top(), 1, rect.height()};
}

void LogPanel::set_cursor_shown(bool shown)
{
    // The flash time covers a whole on and off cycle: 1000 ms means a switch every 500 ms. Zero or
    // less means no blinking, and the cursor then stays on. Starting a running timer begins its
    // period afresh, so the cursor stays visible right after a move.
    const int half_period = QApplication::cursorFlashTime() / 2;
    if (shown && half_period > 0)
        blink_.start(half_period, this);
    else if (!shown)
        blink_.stop();
    cursor_shown_ = shown;
    // Repaints the whole viewport, because a cursor that has moved must also vanish from its old
    // place.
    viewport()->update();
}

void LogPanel::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (cursor_shown_ && hasFocus()) {
        QPainter painter(viewport());
        painter.fillRect(white_cursor_rect(), QColor::fromString(LOG_CURSOR_COLOR));
    }
}

void LogPanel::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    set_cursor_shown(true);
}

void LogPanel::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    set_cursor_shown(false);
}

void LogPanel::timerEvent(QTimerEvent* event)
{
    // Other timer ids belong to the base class and have to reach it.
    if (event->timerId() != blink_.timerId()) {
        QPlainTextEdit::timerEvent(event);
        return;
    }
    cursor_shown_ = !cursor_shown_;
    viewport()->update(white_cursor_rect());
}
