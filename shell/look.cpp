/*
 * Makes the styled widgets, fonts and card layouts of the windows, and holds the arithmetic for
 * the progress bar and for centring. Colours are looked up by key in COLORS and written into style
 * sheets, and the public make_ functions pass their fonts and keys to the shared label and button
 * builders. Cards and the card stack get their parent at once; the other widgets and the path row
 * have none until the caller adds them to a layout.
 */
#include "look.h"
#include <QCoreApplication>

#include "elided_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Label is the concrete class, so make_info_label gets an ElidedLabel back and its callers keep
// set_full_text. Setting the font on such a label makes its changeEvent cut the text again to suit
// that font.
template <typename Label = QLabel>
Label* make_label(const QString& text, const QFont& font, std::string_view color_key)
{
    auto* label = new Label(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    set_label_color(label, color(color_key));
    return label;
}

// A flat button with a hand cursor, which Enter and Return press as Space
// does. The keyboard focus shows as a ring in fg: a border that is always
// there, transparent over the button's face until the button has the focus,
// and taken from the padding, so that the focus moves nothing; the style's
// own dotted focus frame is not drawn beside it. The text
// colour is set for the enabled state only, so a disabled button shows the
// toolkit's disabled text, on the secondary grey.
QPushButton* make_button(const QString& text, const QFont& font, ButtonPadding padding,
                         std::string_view bg_key, std::string_view fg_key,
                         std::string_view active_bg_key)
{
    auto* button = new QPushButton(text);
    button->setFont(font);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Outside a dialog this property is off by default, and a QPushButton without it does not
    // react to Enter and Return.
    button->setAutoDefault(true);
    // Each arg call fills the lowest-numbered marker still left, and the last one fills three at
    // once, so the arguments must stay in the order %1 to %7. Border and padding together keep the
    // requested size: with a ring of 2, a padding of 12 is written as 10. Neither padding value
    // may be smaller than the ring.
    QString sheet = QStringLiteral(
                        "QPushButton { background-color: %1; border: %2px solid transparent; padding: %3px %4px;"
                        " outline: none; }"
                        "QPushButton:enabled { color: %5; }"
                        "QPushButton:focus { border-color: %6; }"
                        "QPushButton:disabled { background-color: %7; }")
                        .arg(qcolor_name(bg_key))
                        .arg(FOCUS_RING_WIDTH)
                        .arg(padding.y - FOCUS_RING_WIDTH)
                        .arg(padding.x - FOCUS_RING_WIDTH)
                        .arg(qcolor_name(fg_key), qcolor_name("fg"), qcolor_name("btn_secondary_bg"));
    // An empty key, as the secondary button passes, means that the face keeps its colour under the
    // pointer and while pressed.
    if (!active_bg_key.empty())
        sheet += QStringLiteral("QPushButton:hover:enabled, QPushButton:pressed:enabled"
                                " { background-color: %1; color: %2; }")
                     .arg(qcolor_name(active_bg_key), qcolor_name(fg_key));
    button->setStyleSheet(sheet);
    return button;
}

// A widget whose natural (hinted) width is fixed while it can still shrink
// and stretch with its row.
template <class Widget>
class NaturalWidth : public Widget {
public:
    explicit NaturalWidth(int width) : width_(width) {}
    // Only the width is replaced; the height still follows the widget's font and style. A hint
    // sets no minimum or maximum, so the layout may go below or above it.
    QSize sizeHint() const override { return {width_, Widget::sizeHint().height()}; }

private:
    int width_;
};

}  // namespace

std::string_view color(std::string_view key)
{
    auto entry = std::ranges::find(COLORS, key, &std::pair<std::string_view, std::string_view>::first);
    // A misspelt key throws at its first use, and so does every helper here that passes such a key
    // on.
    if (entry == COLORS.end())
        throw std::out_of_range("unknown colour key");
    return entry->second;
}

QString qcolor_name(std::string_view key)
{
    const std::string_view value = color(key);
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
}

// Takes a colour value, not a key. The call replaces the label's whole style sheet, so the
// background is written again with every new text colour.
void set_label_color(QLabel* label, std::string_view text_color)
{
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; }")
                             .arg(QString::fromUtf8(text_color.data(), static_cast<qsizetype>(text_color.size())),
                                  qcolor_name("card_bg")));
}

QFont make_font_title() { return QFont(QStringLiteral("Segoe UI"), 14, QFont::Bold); }
QFont make_font_normal() { return QFont(QStringLiteral("Segoe UI"), 10); }
QFont make_font_small() { return QFont(QStringLiteral("Segoe UI"), 9); }
QFont make_font_log() { return QFont(QStringLiteral("Consolas"), 9); }

QFrame* make_card(QWidget* parent)
{
    auto* card = new QFrame(parent);
    // The name ties the rule below to the card itself. QLabel derives from QFrame, so a plain
    // QFrame rule would also style the labels inside.
    card->setObjectName(QStringLiteral("card"));
    card->setFrameShape(QFrame::NoFrame);
    card->setStyleSheet(
        QStringLiteral("QFrame#card { background-color: %1; border: none; }").arg(qcolor_name("card_bg")));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(CARD_PADDING_X, CARD_PADDING_Y, CARD_PADDING_X, CARD_PADDING_Y);
    layout->setSpacing(0);
    return card;
}

// Works only on frames from make_card: the cast is unchecked and relies on the QVBoxLayout
// installed there.
QVBoxLayout* card_layout(QFrame* card) { return static_cast<QVBoxLayout*>(card->layout()); }

QVBoxLayout* make_card_stack(QWidget* window)
{
    auto* stack = new QVBoxLayout(window);
    // There is no margin above or below, because place_card adds the vertical gaps.
    stack->setContentsMargins(WINDOW_MARGIN_X, 0, WINDOW_MARGIN_X, 0);
    stack->setSpacing(0);
    return stack;
}

void place_card(QVBoxLayout* stack, QFrame* card, CardPlacement placement)
{
    // A card that does not grow keeps its hinted height, and the one with stretch takes what is
    // left. The gaps are separate spacers and add up: 6 below one card and 6 above the next leave
    // 12.
    card->setSizePolicy(QSizePolicy::Preferred,
                        placement.grows ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    stack->addSpacing(placement.above);
    stack->addWidget(card, placement.grows ? 1 : 0);
    stack->addSpacing(placement.below);
}

QLabel* make_heading_label(const QString& text) { return make_label(text, make_font_title(), "fg"); }
QLabel* make_hint_label(const QString& text) { return make_label(text, make_font_small(), "fg_dim"); }
QLabel* make_caption_label(const QString& text) { return make_label(text, make_font_normal(), "fg"); }
QLabel* make_dim_label(const QString& text) { return make_label(text, make_font_small(), "fg_dim"); }
ElidedLabel* make_info_label(const QString& text)
{
    return make_label<ElidedLabel>(text, make_font_small(), "fg_dim");
}

QPushButton* make_primary_button(const QString& text)
{
    return make_button(text, make_font_normal(), {16, 6}, "btn_primary_bg", "btn_primary_fg",
                       "btn_primary_hover");
}

QPushButton* make_secondary_button(const QString& text)
{
    return make_button(text, make_font_small(), {12, 4}, "btn_secondary_bg", "btn_secondary_fg", {});
}

QPushButton* make_flash_button(const QString& text, ButtonPadding padding)
{
    return make_button(text, make_font_normal(), padding, "btn_flash_bg", "btn_flash_fg",
                       "btn_flash_hover");
}

QCheckBox* make_check_box(const QString& text)
{
    auto* box = new QCheckBox(text);
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; background-color: %2; }")
                           .arg(qcolor_name("fg"), qcolor_name("card_bg")));
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, QColor(qcolor_name("card_bg")));  // indicator fill
    box->setPalette(palette);
    return box;
}

QLineEdit* make_path_field()
{
    const QFontMetrics metrics(make_font_normal());
    // The natural width is that of PATH_FIELD_CHARS zeros in the field's font: 50 characters at 8
    // pixels each would give 400.
    auto* field = new NaturalWidth<QLineEdit>(metrics.horizontalAdvance(QString(PATH_FIELD_CHARS, QLatin1Char('0'))));
    field->setReadOnly(true);
    field->setFont(make_font_normal());
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return field;
}

PathRow make_path_row()
{
    PathRow path_row{new QHBoxLayout, make_path_field(), make_primary_button(QCoreApplication::translate("Look", "Обзор…"))};
    // The stretch lets the field take the spare width while the button keeps its own.
    path_row.row->addWidget(path_row.entry_file, 1);
    path_row.row->addSpacing(8);
    path_row.row->addWidget(path_row.btn_browse);
    return path_row;
}

QComboBox* make_drop_down(int width_chars)
{
    auto* combo = new QComboBox;
    combo->setEditable(false);
    combo->setFont(make_font_normal());
    // With a positive count the width follows that count and not the entries, so a long entry does
    // not widen the box. Zero or less keeps Qt's default sizing.
    if (width_chars > 0) {
        combo->setMinimumContentsLength(width_chars);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    return combo;
}

QProgressBar* make_progress_bar(int natural_length)
{
    auto* bar = new NaturalWidth<QProgressBar>(natural_length);
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(0, PROGRESS_BAR_MAXIMUM);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return bar;
}

int progress_bar_value(double percent)
{
    // With a maximum of 1000 the factor is 10, so 42.57 percent becomes 425.7 and is rounded to
    // 426.
    const long tenths = std::lround(percent * (PROGRESS_BAR_MAXIMUM / 100));
    // Clamped before it is narrowed to int, so 130 percent shows a full bar and a negative value
    // an empty one.
    return static_cast<int>(std::clamp<long>(tenths, 0, PROGRESS_BAR_MAXIMUM));
}

// A window 801 wide on a screen 1920 wide lands at 960 - 400 = 560, where halving the difference
// would give 559. A window larger than the screen gets a negative coordinate.
QPoint centered_position(QSize window, QSize screen)
{
    // Each half is rounded down on its own, so odd sizes can land one pixel
    // further than halving the difference would.
    return {screen.width() / 2 - window.width() / 2, screen.height() / 2 - window.height() / 2};
}
