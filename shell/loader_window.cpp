/*
 * Builds the main window shared by the loader programs and carries out what the report poll asks
 * of it. The constructor sets up the window and an empty card stack, and the card helpers then
 * fill the stack from top to bottom. Each poll cycle hands this object to poll_queues_once as its
 * WindowOps, and arm_next_poll brings control back for the next cycle. The progress and log
 * widgets are null until their cards have been added, so the first poll has to wait for them.
 */
#include "loader_window.h"
#include <QCoreApplication>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Runs the layout and the drawing that Qt has queued, and nothing else:
// unlike processEvents this delivers neither input nor timer events.
void run_pending_layout_and_paint()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

}  // namespace

LoaderWindow::LoaderWindow(const WindowSetup& setup, SuccessTexts success_texts, Dialogs& dialogs)
    : root(new QWidget),
      bg(qcolor_name("bg")),
      fg(qcolor_name("fg")),
      card_bg(qcolor_name("card_bg")),
      font_title(make_font_title()),
      font_normal(make_font_normal()),
      font_small(make_font_small()),
      font_log(make_font_log()),
      app_title(setup.title),
      dialogs(dialogs),
      success_texts_(std::move(success_texts))
{
    root->setWindowTitle(QString::fromStdString(setup.title));
    root->setMinimumSize(setup.min_size);
    root->resize(setup.initial_size);
    // Comes after resize, because the position is worked out from the window's size.
    _center_window();
    // Qt windows are resizable in both directions unless given a fixed size.
    if (std::optional<ChosenIcon> icon = set_window_icon(root, setup.icon_candidates))
        icon_image_ = icon->image;
    root->setObjectName(QStringLiteral("loader_window"));
    // The selector names the window, since a rule without one would also pass to the child
    // widgets.
    root->setStyleSheet(QStringLiteral("QWidget#loader_window { background-color: %1; }").arg(bg));
    card_stack_ = make_card_stack(root);
}

// Deleting root also deletes the cards and layouts below it, and drops a pending poll timer, which
// has root as its context object.
LoaderWindow::~LoaderWindow() { delete root; }

void LoaderWindow::run()
{
    root->show();
    const int code = QApplication::exec();
    // std::_Exit discards buffered output, so it is flushed here first. Nothing placed after this
    // call would run, and the destructor of this object does not run either.
    std::fflush(nullptr);
    std::_Exit(code);
}

void LoaderWindow::_center_window()
{
    run_pending_layout_and_paint();
    const QSize size = root->size();
    const QPoint position = centered_position(size, root->screen()->geometry().size());
    // move() places the window as a whole, frame included, where setGeometry
    // would place the client area and push the frame up and to the left.
    root->move(position);
}

QFrame* LoaderWindow::_frame(QWidget* parent) { return make_card(parent); }

void LoaderWindow::_place_card(QFrame* card, CardPlacement placement)
{
    place_card(card_stack_, card, placement);
}

QFrame* LoaderWindow::_add_header_card(const std::string& subtitle)
{
    QFrame* card = _frame(root);
    card_layout(card)->addWidget(make_heading_label(QString::fromStdString(app_title)));
    card_layout(card)->addWidget(make_hint_label(QString::fromStdString(subtitle)));
    _place_card(card, HEADER_CARD);
    return card;
}

QFrame* LoaderWindow::_add_progress_card(int natural_length)
{
    QFrame* card = _frame(root);
    progress = make_progress_bar(natural_length);
    label_progress = make_dim_label();
    card_layout(card)->addWidget(progress);
    card_layout(card)->addSpacing(4);
    card_layout(card)->addWidget(label_progress);
    _place_card(card, MIDDLE_CARD);
    return card;
}

QFrame* LoaderWindow::_add_log_card()
{
    QFrame* card = _frame(root);
    log_text = new LogPanel;
    card_layout(card)->addWidget(make_caption_label(QCoreApplication::translate("LoaderWindow", "Журнал")));
    card_layout(card)->addSpacing(4);
    // The stretch of 1 gives the panel all the height that the caption and the gap leave over.
    card_layout(card)->addWidget(log_text, 1);
    _place_card(card, LOG_CARD);
    return card;
}

void LoaderWindow::_fit_minimum_height_to_cards()
{
    root->ensurePolished();  // the style sheets' paddings and borders count
    // The minimum can only rise: with 500 set, cards that need 540 make it 540, while cards that
    // need 460 leave it at 500.
    root->setMinimumHeight(std::max(root->minimumHeight(), card_stack_->minimumSize().height()));
}

void LoaderWindow::_log(const std::string& msg)
{
    // Uses a cursor of its own, so the text lands at the end wherever the user's cursor stands in
    // the panel.
    QTextCursor end(log_text->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromStdString(msg));
    QScrollBar* scroll = log_text->verticalScrollBar();
    // The maximum is read after the insertion, which can raise it.
    scroll->setValue(scroll->maximum());
    run_pending_layout_and_paint();
}

void LoaderWindow::_poll_queues() { poll_queues_once(queues, *this, success_texts_); }

void LoaderWindow::append_log(const std::string& text) { _log(text); }

void LoaderWindow::set_progress_value(double percent) { progress->setValue(progress_bar_value(percent)); }

void LoaderWindow::set_progress_label(const std::string& text)
{
    label_progress->setText(QString::fromStdString(text));
}

void LoaderWindow::show_info_box(const std::string& title, const std::string& text)
{
    // Goes through the tracking member, so is_open holds while the box is up. A QMessageBox runs
    // its own event loop, in which a poll that is already armed can still fire.
    dialogs.show_box(BoxKind::information, root, title, text);
}

void LoaderWindow::show_error_box(const std::string& title, const std::string& text)
{
    dialogs.show_box(BoxKind::error, root, title, text);
}

void LoaderWindow::arm_next_poll(int delay_ms)
{
    // With root as the context object the callback is dropped once root is gone, so it cannot
    // reach a destroyed window.
    QTimer::singleShot(delay_ms, root, [this] { _poll_queues(); });
}
