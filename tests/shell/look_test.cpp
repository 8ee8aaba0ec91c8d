/*
 * Checks the shared look at its source: the palette, the fonts, the centring and the widgets that
 * the make_ functions return, each built on its own rather than inside a loader window. Many tests
 * draw a widget into an image and compare single pixels with palette entries, mostly at points
 * clear of the text. Widgets made without a parent are held by unique_ptr. The focus tests need a
 * shown and active window, because a widget has the focus only there, and hand their widgets to
 * its layout.
 */
#include "log_panel.h"
#include "look.h"
#include "program_start.h"
#include "qt_printers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QSignalSpy>
#include <QTest>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

QColor palette_color(std::string_view key) { return QColor(qcolor_name(key)); }

// The widget drawn on its own, as it would appear on screen.
QImage render(QWidget* widget)
{
    // Polishing applies the style, which can change the font and the padding, so it has to come
    // before sizeHint() is asked for.
    widget->ensurePolished();
    widget->resize(widget->sizeHint());
    return widget->grab().toImage();
}

TEST(Palette, HoldsTheFourteenColoursInOrder)
{
    const std::vector<std::pair<std::string, std::string>> expected{
        {"bg", "#f0f2f5"},          {"card_bg", "#ffffff"},          {"fg", "#1c1e21"},
        {"fg_dim", "#65676b"},      {"btn_primary_bg", "#1877f2"},   {"btn_primary_hover", "#166fe5"},
        {"btn_primary_fg", "#ffffff"}, {"btn_secondary_bg", "#e4e6eb"}, {"btn_secondary_fg", "#1c1e21"},
        {"btn_flash_bg", "#31a24c"}, {"btn_flash_hover", "#2d8e43"}, {"btn_flash_fg", "#ffffff"},
        {"log_bg", "#1e1e1e"},      {"log_fg", "#d4d4d4"},
    };
    // Fatal on a mismatch, so that the loop below cannot index past the end of COLORS.
    ASSERT_EQ(COLORS.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(COLORS[i].first, expected[i].first) << i;
        EXPECT_EQ(COLORS[i].second, expected[i].second) << i;
        EXPECT_EQ(color(expected[i].first), expected[i].second);
    }
    EXPECT_THROW(color("bg_dim"), std::out_of_range);
}

TEST(Fonts, HaveTheirFamiliesSizesAndWeights)
{
    struct Case {
        QFont font;
        const char* family;
        int points;
        bool bold;
    };
    for (const Case& c : {Case{make_font_title(), "Segoe UI", 14, true}, Case{make_font_normal(), "Segoe UI", 10, false},
                          Case{make_font_small(), "Segoe UI", 9, false}, Case{make_font_log(), "Consolas", 9, false}}) {
        // family() returns the name that was asked for, not the font found for it, so this holds
        // on systems without Segoe UI or Consolas too.
        EXPECT_EQ(c.font.family(), QString::fromUtf8(c.family));
        EXPECT_EQ(c.font.pointSize(), c.points);
        EXPECT_EQ(c.font.bold(), c.bold);
    }
}

TEST(Centering, HalvesAreRoundedDownSeparatelyAndNeverClamped)
{
    struct Case {
        QSize window, screen;
        QPoint expected;
    };
    for (const Case& c : {
             // 800 / 2 - 521 / 2 is 400 - 260 = 140, while halving the difference, 279 / 2, would
             // give 139. A window of height 640 on a screen of 600 gets 300 - 320 = -20, which is
             // kept and not raised to 0.
             Case{{521, 481}, {800, 600}, {140, 60}},   // not 139, 59
             Case{{520, 600}, {800, 600}, {140, 0}},
             Case{{760, 640}, {800, 600}, {20, -20}},   // taller than the screen
             Case{{1001, 701}, {800, 600}, {-100, -50}},
             Case{{521, 481}, {801, 601}, {140, 60}},
         })
        EXPECT_EQ(centered_position(c.window, c.screen), c.expected)
            << c.window.width() << "x" << c.window.height() << " on " << c.screen.width() << "x"
            << c.screen.height();
}

TEST(Card, IsAPlainPaddedFrameOnCardBackground)
{
    std::unique_ptr<QFrame> card(make_card(nullptr));
    EXPECT_EQ(card->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(card_layout(card.get())->contentsMargins(), QMargins(16, 12, 16, 12));
    EXPECT_EQ(card_layout(card.get())->spacing(), 0);
    // The padding takes 32 x 24 of this size, so pixel (20, 15) falls in the 8 x 6 left for the
    // contents.
    card->resize(40, 30);
    EXPECT_EQ(card->grab().toImage().pixelColor(20, 15), palette_color("card_bg"));
}

TEST(Labels, UseTheirFontAndColourOnCardBackground)
{
    struct Case {
        QLabel* label;
        QFont font;
        const char* color_key;
    };
    for (const Case& c : {Case{make_heading_label("Заголовок"), make_font_title(), "fg"},
                          Case{make_hint_label("Подсказка"), make_font_small(), "fg_dim"},
                          Case{make_caption_label("Журнал"), make_font_normal(), "fg"},
                          Case{make_dim_label("0 / 0 байт"), make_font_small(), "fg_dim"}}) {
        // The table holds plain pointers to labels without a parent; each is owned from here until
        // its round ends.
        std::unique_ptr<QLabel> label(c.label);
        const QImage image = render(label.get());
        EXPECT_EQ(label->font(), c.font) << c.color_key;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), palette_color(c.color_key));
        EXPECT_EQ(image.pixelColor(0, 0), palette_color("card_bg"));
        EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
    }
}

TEST(Labels, TextColourCanSwitchToTheErrorColourAndBack)
{
    std::unique_ptr<QLabel> info(make_dim_label("Файл не выбран"));
    set_label_color(info.get(), ERROR_TEXT_COLOR);
    render(info.get());
    EXPECT_EQ(info->palette().color(QPalette::WindowText), QColor(0xb0, 0x00, 0x20));
    // set_label_color() takes the colour's text, such as "#65676b", and not its key. That lets it
    // accept ERROR_TEXT_COLOR, whose value is not in the palette.
    set_label_color(info.get(), color("fg_dim"));
    render(info.get());
    EXPECT_EQ(info->palette().color(QPalette::WindowText), palette_color("fg_dim"));
    EXPECT_EQ(info->grab().toImage().pixelColor(0, 0), palette_color("card_bg"));
}

struct ButtonCase {
    const char* name;
    // A lambda without captures converts to this pointer, so each button is created in its own
    // round of the loop, which then owns it.
    QPushButton* (*make)();
    QFont font;
    ButtonPadding padding;
    const char* bg_key;
    const char* fg_key;
    const char* active_bg_key;  // background under the pointer
};

TEST(Buttons, AreFlatWithHandCursorColoursPaddingAndActiveState)
{
    const ButtonCase cases[] = {
        {"primary", [] { return make_primary_button("Обзор…"); }, make_font_normal(), {16, 6},
         "btn_primary_bg", "btn_primary_fg", "btn_primary_hover"},
        {"secondary", [] { return make_secondary_button("Обновить"); }, make_font_small(), {12, 4},
         "btn_secondary_bg", "btn_secondary_fg", "btn_secondary_bg"},
        {"flash", [] { return make_flash_button("Загрузить прошивку", {24, 10}); }, make_font_normal(),
         {24, 10}, "btn_flash_bg", "btn_flash_fg", "btn_flash_hover"},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QPushButton> button(c.make());
        const QImage normal = render(button.get());
        EXPECT_TRUE(button->isFlat());
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(button->font(), c.font);
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), palette_color(c.fg_key));
        EXPECT_EQ(normal.pixelColor(1, 1), palette_color(c.bg_key));

        // The padding is what the button adds around its text.
        const QFontMetrics metrics(c.font);
        EXPECT_NEAR(button->sizeHint().width(), metrics.horizontalAdvance(button->text()) + 2 * c.padding.x, 1);
        EXPECT_NEAR(button->sizeHint().height(), metrics.height() + 2 * c.padding.y, 1);

        // setDown() gives the pressed look without a pointer and without emitting clicked(). The
        // secondary button keeps its normal colour in this state.
        button->setDown(true);
        EXPECT_EQ(button->grab().toImage().pixelColor(1, 1), palette_color(c.active_bg_key));
    }
}

// The keyboard works every button: the focus shows as a ring in fg around
// the button's own face, also on the blue and green ones, Enter and Return
// press it, and a disabled button turns grey.
TEST(Buttons, FocusShowsARingEnterAndReturnPressAndDisabledIsGrey)
{
    const std::pair<QPushButton*, const char*> cases[] = {
        {make_primary_button("Обзор…"), "btn_primary_bg"},
        {make_secondary_button("Обновить"), "btn_secondary_bg"},
        {make_flash_button("Загрузить прошивку", {24, 10}), "btn_flash_bg"},
    };
    for (const auto& [made, bg_key] : cases) {
        SCOPED_TRACE(bg_key);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Before C++20 a lambda cannot capture a structured binding, so `edge` below works through
        // this plain pointer.
        QPushButton* button = made;
        // Makes the button a child of `window`, which deletes it at the end of the round.
        layout->addWidget(button);
        auto* other = new QPushButton(QStringLiteral("x"));
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Takes two pixels at half height: the outermost column, which the ring covers when it is
        // drawn, and one just inside. A ring of width w covers columns 0 to w - 1, so column w + 1
        // belongs to the face.
        const auto edge = [&] {
            const QImage image = button->grab().toImage();
            return std::pair{image.pixelColor(0, image.height() / 2),
                             image.pixelColor(FOCUS_RING_WIDTH + 1, image.height() / 2)};
        };

        // Activating the window may already have given the button the focus, so it is moved away
        // before the state without a ring is checked.
        other->setFocus();
        EXPECT_EQ(edge(), std::pair(palette_color(bg_key), palette_color(bg_key))) << "no ring without the focus";
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
        EXPECT_EQ(edge(), std::pair(palette_color("fg"), palette_color(bg_key)));

        QSignalSpy clicks(button, &QPushButton::clicked);
        // Space presses any QPushButton. Enter and Return do so in plain Qt only for a default or
        // autoDefault button, and autoDefault starts switched off outside a QDialog, as here.
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 3);

        button->setEnabled(false);
        // Grey here is the secondary button's normal background, so for that button the face does
        // not change. The point lies inside the ring's width on both axes.
        EXPECT_EQ(button->grab().toImage().pixelColor(FOCUS_RING_WIDTH + 1, FOCUS_RING_WIDTH + 1),
                  palette_color("btn_secondary_bg"));
    }
}

TEST(Buttons, DisabledTextTakesTheToolkitColour)
{
    std::unique_ptr<QPushButton> button(make_flash_button("Загрузить прошивку", {20, 6}));
    button->setEnabled(false);
    render(button.get());
    // The toolkit's grey depends on its style, so the test asks only that the text is not the
    // white of the enabled button.
    EXPECT_NE(button->palette().color(QPalette::Disabled, QPalette::ButtonText), palette_color("btn_flash_fg"));
}

TEST(CheckBox, HasForegroundTextOnCardBackgroundAndDefaultFont)
{
    std::unique_ptr<QCheckBox> box(make_check_box("Подробный журнал"));
    const QImage image = render(box.get());
    EXPECT_EQ(box->palette().color(QPalette::WindowText), palette_color("fg"));
    EXPECT_EQ(box->palette().color(QPalette::Base), palette_color("card_bg"));
    // The top right corner is the point farthest from the box and its tick, which stand at the
    // left.
    EXPECT_EQ(image.pixelColor(image.width() - 1, 0), palette_color("card_bg"));
    EXPECT_EQ(box->font(), QFont());
}

// Qt's own dialogs speak Russian whatever the system's language.
TEST(QtTexts, AreRussianOnceTheProgramIsPrepared)
{
    // Has to run before the button box is created: no texts are passed to it, so it takes those Qt
    // has for its standard buttons at that time.
    prepare_program();
    const QDialogButtonBox box(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(box.button(QDialogButtonBox::Open)->text(), QStringLiteral("Открыть"));
}

TEST(Entries, PathFieldAndDropDownAreReadOnlyInTheNormalFont)
{
    std::unique_ptr<QLineEdit> field(make_path_field());
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->font(), make_font_normal());
    // Fifty digits wide by preference only: the smaller minimum lets the field shrink in a narrow
    // window, and the Expanding policy lets it take spare width.
    EXPECT_EQ(field->sizeHint().width(), field->fontMetrics().horizontalAdvance(QString(50, '0')));
    EXPECT_LT(field->minimumSizeHint().width(), field->sizeHint().width());
    EXPECT_EQ(field->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    std::unique_ptr<QComboBox> wide(make_drop_down(36));
    std::unique_ptr<QComboBox> narrow(make_drop_down(20));
    std::unique_ptr<QComboBox> plain(make_drop_down());
    EXPECT_FALSE(wide->isEditable());
    EXPECT_EQ(wide->font(), make_font_normal());
    EXPECT_GT(wide->sizeHint().width(), narrow->sizeHint().width());
    // The width asked for is counted in characters of the text; the arrow and the frame come on
    // top, hence "at least". Without a number the list keeps Qt's default minimum of 0.
    EXPECT_GE(narrow->sizeHint().width(), narrow->fontMetrics().horizontalAdvance(QString(20, 'x')));
    EXPECT_EQ(plain->minimumContentsLength(), 0);
}

TEST(ProgressBar, ValueIsThePercentageToTheNearestTenth)
{
    const struct {
        double percent;
        int value;
    } cases[] = {{0.0, 0}, {6.5104, 65}, {33.36, 334}, {99.9, 999}, {99.96, 1000}, {100.0, 1000}, {-1.0, 0}, {100.5, 1000}};
    // The percentage times ten, rounded to the nearest whole number: 33.36 gives 333.6 and so 334,
    // and 99.96 gives 999.6 and so a full 1000. Values outside 0 to 100 are held at the ends.
    for (const auto& c : cases)
        EXPECT_EQ(progress_bar_value(c.percent), c.value) << c.percent;
}

TEST(ProgressBar, CountsTenthsOfAPercentWithItsNaturalLength)
{
    std::unique_ptr<QProgressBar> bar(make_progress_bar(600));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_EQ(bar->sizeHint().width(), 600);
    EXPECT_EQ(bar->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST(LogPanel, IsEightLinesOfLogTextOnDarkBackgroundWithPadding)
{
    LogPanel panel;
    panel.ensurePolished();
    EXPECT_EQ(panel.font(), make_font_log());
    EXPECT_FALSE(panel.isReadOnly());
    EXPECT_EQ(panel.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(panel.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The 16 is the padding of 8 above and 8 below the eight lines.
    EXPECT_EQ(panel.sizeHint().height(), 8 * panel.fontMetrics().lineSpacing() + 16);

    panel.resize(300, panel.sizeHint().height());
    panel.show();
    EXPECT_EQ(panel.viewport()->geometry().topLeft(), QPoint(8, 8));

    // A full block shows the text colour.
    panel.setPlainText(QStringLiteral("\u2588\u2588\u2588\u2588"));
    const QImage image = panel.grab().toImage();
    // (2, 2) lies in the padding, outside the viewport that starts at (8, 8). The next point is 4
    // pixels into the viewport and half an ascent down, inside the first block character.
    EXPECT_EQ(image.pixelColor(2, 2), palette_color("log_bg"));
    EXPECT_EQ(image.pixelColor(8 + 4, 8 + panel.fontMetrics().ascent() / 2), palette_color("log_fg"));
}

// The keyboard focus shows as a ring in the text colour at the panel's edge,
// and the text stays where it was.
TEST(LogPanel, FocusShowsARingAndMovesNoText)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new LogPanel;
    layout->addWidget(panel);
    auto* other = new QPushButton(QStringLiteral("x"));
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The leftmost column belongs to the padding, so text in the log cannot change this pixel.
    const auto edge = [&] { return panel->grab().toImage().pixelColor(0, panel->height() / 2); };

    other->setFocus();
    EXPECT_EQ(edge(), palette_color("log_bg")) << "no ring without the focus";
    panel->setFocus();
    ASSERT_TRUE(panel->hasFocus());
    EXPECT_EQ(edge(), palette_color("log_fg"));
    // The ring is drawn within the padding of 8, so the viewport, and the text with it, keeps its
    // place.
    EXPECT_EQ(panel->viewport()->geometry().topLeft(), QPoint(8, 8));
}

}  // namespace
