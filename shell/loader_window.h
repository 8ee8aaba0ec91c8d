#pragma once

// The base of both loader windows: the main window set up in one routine,
// the look members, the report queues, the widgets the report poll drives
// and the window operations of the poll.
//
// A program derives from LoaderWindow and, in its own constructor, does the
// rest of its start in this order (the base constructor has already done the
// window set-up and created the queues):
//
//     MyLoaderApp::MyLoaderApp(Dialogs& dialogs)
//         : LoaderWindow(MY_WINDOW_SETUP, MY_SUCCESS_TEXTS, dialogs)
//     {
//         // program state at its start values
//         _build_ui();          // calls the _add_*_card helpers, see below
//         _refresh_lists();     // the program's first list refreshes
//         _poll_queues();       // first poll cycle; it re-arms itself
//     }
//
//     void MyLoaderApp::_build_ui()
//     {
//         _add_header_card(APP_SUBTITLE);
//         QFrame* file_card = _frame(root);
//         ... fill card_layout(file_card) with make_* widgets from look.h ...
//         _place_card(file_card, MIDDLE_CARD);
//         _add_progress_card(600);
//         _add_log_card();
//     }
//
//     int main(int argc, char** argv)
//     {
//         QApplication application(argc, argv);
//         QtDialogs dialogs;
//         MyLoaderApp app(dialogs);
//         app.run();  // never returns: ends the process when the window closes
//     }

#include "dialogs.h"
#include "icon.h"
#include "log_panel.h"
#include "look.h"
#include "report_poll.h"
#include "reports.h"

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include <string>
#include <vector>

class QFrame;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class QWidget;

// What differs between the two programs in the window set-up.
struct WindowSetup {
    std::string title;  // APP_TITLE: window title and heading text
    QSize min_size;
    QSize initial_size;
    std::vector<IconCandidate> icon_candidates;
};

class LoaderWindow : public WindowOps {
public:
    ~LoaderWindow() override;
    LoaderWindow(const LoaderWindow&) = delete;
    LoaderWindow& operator=(const LoaderWindow&) = delete;

    // Shows the window and runs the event loop until the window is closed,
    // then ends the process at once (std::_Exit after flushing stdio), so a
    // worker thread still writing to its device is neither waited for nor
    // raced by static destructors. Needs a QApplication.
    [[noreturn]] void run();

    // WindowOps, bound to the widgets below and to the dialogs.
    void append_log(const std::string& text) override;  // _log
    void set_progress_value(double percent) override;   // progress, in tenths of a percent
    void set_progress_label(const std::string& text) override;
    void show_info_box(const std::string& title, const std::string& text) override;
    void show_error_box(const std::string& title, const std::string& text) override;
    void arm_next_poll(int delay_ms) override;  // one-shot timer bound to root
    // restore_busy_set stays pure virtual: each program has its own busy set.

    // The main window; owned by this object.
    QWidget* const root;

protected:
    // Window set-up, in this order: create the main window, title, minimum
    // size, initial size, _center_window, resizable (Qt's default), the icon
    // (set_window_icon over setup.icon_candidates), bg/fg/card_bg and the
    // window background, the four fonts. Then creates the report queues and
    // the card stack layout. `dialogs` must outlive this object.
    LoaderWindow(const WindowSetup& setup, SuccessTexts success_texts, Dialogs& dialogs);

    // Centres root on its screen (see centered_position) after letting
    // pending layout work run. Called once by the constructor.
    void _center_window();

    // A new card inside `parent` (always root); place it with _place_card.
    QFrame* _frame(QWidget* parent);
    // Appends `card` below the cards placed so far, with its outer margins.
    void _place_card(QFrame* card, CardPlacement placement);

    // Ready-made cards both windows share; each creates, fills and places its
    // card and returns it.
    // Header: heading label (the title) and below it the hint label.
    QFrame* _add_header_card(const std::string& subtitle);
    // Progress: `progress` (natural length in px, 4 px below it) and the
    // dim label `label_progress`, empty. A middle card.
    QFrame* _add_progress_card(int natural_length);
    // Log: caption "Журнал", 4 px, then `log_text` filling the rest. The last
    // card; the only one that grows with the window's height.
    QFrame* _add_log_card();
    // Once every card is placed: raises the window's minimum height to what
    // the cards need with this system's fonts, when that is more, so that at
    // the smallest size none is squeezed.
    void _fit_minimum_height_to_cards();

    // Appends `msg` unchanged at the end of the log panel, scrolls to the
    // end and has the pending layout and drawing done before returning. It
    // handles no user input and runs no timers (so the poll is not
    // re-entered).
    void _log(const std::string& msg);

    // One poll cycle (poll_queues_once with this program's success texts);
    // it arms the next one. Call once at the end of the constructor.
    void _poll_queues();

    // The look members.
    const QString bg;
    const QString fg;
    const QString card_bg;
    const QFont font_title;
    const QFont font_normal;
    const QFont font_small;
    const QFont font_log;

    const std::string app_title;
    ReportQueues queues;  // log_queue, progress_queue, done_queue
    TrackedDialogs dialogs;  // the dialogs given to the constructor, knowing when one is open

    // Created by _add_progress_card and _add_log_card.
    QProgressBar* progress = nullptr;
    QLabel* label_progress = nullptr;
    LogPanel* log_text = nullptr;

private:
    const SuccessTexts success_texts_;
    QImage icon_image_;  // pixels of a PNG icon, held as long as the window
    QVBoxLayout* card_stack_;
};
