#pragma once

// The look both loader windows share: palette, fonts, cards, the widget
// styles and the rules for stacking cards in the window.
//
// The log panel is in log_panel.h.
//
// Every factory returns a new parentless widget; adding it to a layout
// reparents it. Colours always come from COLORS (or the two fixed colours
// below), never from literals elsewhere.

#include <QFont>
#include <QString>
#include <QPoint>
#include <QSize>

#include <array>
#include <string_view>
#include <utility>

class ElidedLabel;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The palette, in its fixed order: key, "#rrggbb".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 14> COLORS{{
    {"bg", "#f0f2f5"},
    {"card_bg", "#ffffff"},
    {"fg", "#1c1e21"},
    {"fg_dim", "#65676b"},
    {"btn_primary_bg", "#1877f2"},
    {"btn_primary_hover", "#166fe5"},
    {"btn_primary_fg", "#ffffff"},
    {"btn_secondary_bg", "#e4e6eb"},
    {"btn_secondary_fg", "#1c1e21"},
    {"btn_flash_bg", "#31a24c"},
    {"btn_flash_hover", "#2d8e43"},
    {"btn_flash_fg", "#ffffff"},
    {"log_bg", "#1e1e1e"},
    {"log_fg", "#d4d4d4"},
}};

// The colour of `key` in COLORS. An unknown key is a programming error:
// it throws std::out_of_range.
std::string_view color(std::string_view key);
QString qcolor_name(std::string_view key);  // the same as a QString

// Text colour of the autopilot window's info line while it reports a problem.
inline constexpr std::string_view ERROR_TEXT_COLOR = "#b00020";
// The log panel's insertion cursor.
inline constexpr std::string_view LOG_CURSOR_COLOR = "white";

// The four fonts (families named exactly; Qt substitutes when missing).
QFont make_font_title();   // Segoe UI 14 bold: heading
QFont make_font_normal();  // Segoe UI 10: captions, path field, drop-downs, primary/flash buttons
QFont make_font_small();   // Segoe UI 9: hint, dim labels, secondary buttons
QFont make_font_log();     // Consolas 9: log panel

// A card: a plain frame on card_bg without border, with a vertical layout
// whose margins are the card's inner padding (16 px left/right, 12 px
// top/bottom) and whose spacing is 0. Put rows into card_layout(card) and
// space them with addSpacing (e.g. 4 px below a caption).
QFrame* make_card(QWidget* parent);
QVBoxLayout* card_layout(QFrame* card);
inline constexpr int CARD_PADDING_X = 16;
inline constexpr int CARD_PADDING_Y = 12;

// Where a card sits in the window's stack: outer margins above and below it
// (neighbouring margins add up) and whether it takes the extra height.
struct CardPlacement {
    int above;
    int below;
    bool grows;
};
inline constexpr int WINDOW_MARGIN_X = 16;  // left and right of every card
inline constexpr CardPlacement HEADER_CARD{16, 8, false};
inline constexpr CardPlacement MIDDLE_CARD{4, 4, false};
inline constexpr CardPlacement FLASH_CARD{8, 8, false};  // the transmitter's flash card
inline constexpr CardPlacement LOG_CARD{4, 16, true};     // last card, the only one that grows

// Gives `window` the vertical layout that stacks its cards (16 px left and
// right, no spacing of its own) and returns it.
QVBoxLayout* make_card_stack(QWidget* window);
// Appends `card` to the stack with its outer margins; only a growing card
// takes extra height, every card follows the width.
void place_card(QVBoxLayout* stack, QFrame* card, CardPlacement placement);

// Labels, all on card_bg and left-aligned.
QLabel* make_heading_label(const QString& text);  // font_title, fg
QLabel* make_hint_label(const QString& text);     // font_small, fg_dim
QLabel* make_caption_label(const QString& text);  // font_normal, fg
QLabel* make_dim_label(const QString& text = {}); // font_small, fg_dim
// A dim label for the line under a chosen path, whose text may be of any
// length (elided_label.h).
ElidedLabel* make_info_label(const QString& text);
// Changes a label's text colour, e.g. the info line between
// color("fg_dim") and ERROR_TEXT_COLOR; the background stays card_bg.
void set_label_color(QLabel* label, std::string_view text_color);

// The keyboard focus ring of buttons and check boxes, in fg, px.
inline constexpr int FOCUS_RING_WIDTH = 2;

// Buttons: flat, hand cursor, padding horizontal × vertical in px (the
// focus ring included); Enter, Return and Space press the focused one.
struct ButtonPadding {
    int x;
    int y;
};
QPushButton* make_primary_button(const QString& text);    // font_normal, 16 × 6
QPushButton* make_secondary_button(const QString& text);  // font_small, 12 × 4, no active colours
QPushButton* make_flash_button(const QString& text, ButtonPadding padding);  // font_normal

// Check box: text fg on card_bg, indicator filled with card_bg; default font.
QCheckBox* make_check_box(const QString& text);

// Read-only path field, font_normal, toolkit colours. Its natural width is
// 50 characters; it stretches with its row and shrinks when the row is short.
QLineEdit* make_path_field();
inline constexpr int PATH_FIELD_CHARS = 50;

// The chosen file's row of a file card: the path field, stretching, then
// 8 px, then the primary button "Обзор…" at the row's right end.
struct PathRow {
    QHBoxLayout* row;
    QLineEdit* entry_file;
    QPushButton* btn_browse;
};
PathRow make_path_row();

// Read-only drop-down list (pick only, no typing), font_normal, native look.
// `width_chars` > 0 sets its width in characters; 0 keeps the toolkit's.
QComboBox* make_drop_down(int width_chars = 0);

// The progress bar counts tenths of a percent, the precision of the progress
// label, so the bar and the label show the same value.
inline constexpr int PROGRESS_BAR_MAXIMUM = 1000;

// Horizontal determinate progress bar 0..PROGRESS_BAR_MAXIMUM, native look,
// `natural_length` px wide by nature; it stretches with its card.
QProgressBar* make_progress_bar(int natural_length);

// The bar value of `percent` (0 to 100), rounded to the nearest tenth.
int progress_bar_value(double percent);

// Top-left corner that centres a window of `window` size on a screen of
// `screen` size: each half rounded down before the subtraction, no clamping.
QPoint centered_position(QSize window, QSize screen);
