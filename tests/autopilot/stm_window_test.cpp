// The autopilot loader window against the virtual board, with recorded
// message boxes and a file dialog that answers at once.

#include "stm_tavro_loader_app.h"

#include "address_space_limit.h"
#include "c_format.h"
#include "cut_off_texts.h"
#include "drop_files.h"
#include "firmware_image.h"
#include "firmware_tools.h"
#include "keyboard.h"
#include "recording_dialogs.h"
#include "virtual_board.h"
#include "window_languages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace std::chrono_literals;

// GoogleTest looks PrintTo up in the namespace of the printed type. QString is in the global
// namespace, so this overload has to stay outside the unnamed namespace below, or failures would
// no longer print the text through it.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The kind is printed as the number of its enumerator, so a failed comparison of boxes also shows
// a difference in kind when title and text agree.
void PrintTo(const RecordedBox& box, std::ostream* out)
{
    *out << "box " << static_cast<int>(box.kind) << " \"" << box.title << "\": \"" << box.text << '"';
}

namespace {

// open_window() gives these waits to the window, so an update spends milliseconds waiting where
// the product's own waits add up to seconds. The pacing test builds its window without them.
constexpr HidTiming SHORT_WAITS{1ms, 1ms, 1ms, 1ms};
// The text the window shows for a board in its bootloader, without a serial number. Several boards
// can carry it at once, so a label alone does not tell which board is chosen.
const QString BOOTLOADER_LABEL = QStringLiteral("Автопилот (режим обновления)");
// The worker writes this hint in both log forms when the board stays in its bootloader. The tail
// below it is added in the verbose form only, so the two texts are searched for separately.
const std::string SHORT_HINT = "Если плата не запустилась: отпустите кнопку обновления и переподключите питание.";
const std::string LONG_HINT_TAIL = "Также проверьте совместимость прошивки (смещение 0x08006000).\n";

// Overwrites four bytes and never grows the array, so `bytes` must already hold at least `at` + 4
// of them.
void put_le32(QByteArray& bytes, qsizetype at, std::uint32_t value)
{
    // The lowest byte goes first and the cast drops the higher bits: 0x08006131 is stored as 31 61
    // 00 08.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// An image whose vector table fits the application area.
QByteArray fitting_image(qsizetype size)
{
    // `size` must be at least 8, because the two vector words are written over the first eight
    // bytes. The same size gives the same bytes again, so a test may call this a second time to
    // get the expected image.
    QByteArray image(size, '\0');
    // The filling starts after the vector words, with 8 * 7 + 3 = 59 at index 8. The values repeat
    // only after 256 bytes, so neighbouring 64-byte pieces differ and a lost or swapped one shows
    // up in a comparison of images.
    for (qsizetype i = 8; i < size; ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    // The initial stack pointer, in the 0x2000.... range which the refusal text names as the usual
    // one.
    put_le32(image, 0, 0x20005000);
    // The reset handler. Its lowest bit marks Thumb code and is not part of the address, so this
    // means 0x08006130, inside the accepted 0x08006000..0x0801dfff.
    put_le32(image, 4, 0x08006131);
    return image;
}

// Turns file content into the byte type that the checksum and the virtual board use. A negative
// char wraps to its unsigned value, for example -1 to 255, so the bits stay the same.
std::vector<std::uint8_t> bytes_of(const QByteArray& data)
{
    // The braces select the constructor from an iterator range, because the iterators cannot
    // convert to byte values.
    return {data.begin(), data.end()};
}

// Records the boxes and, at each box, runs `at_box` first, so a test can see
// the window as it is when the box appears.
class ObservingDialogs : public RecordingDialogs {
public:
    // Empty unless a test sets it. The tests' lambdas refer to locals of the test body, so no box
    // may appear after the body has returned.
    std::function<void()> at_box;

    void show_box(BoxKind kind, QWidget* parent, const std::string& title, const std::string& text) override
    {
        // Calling an empty std::function throws, hence the check. The hook runs before the box is
        // recorded, so when `boxes` is no longer empty the hook has already finished and its
        // findings can be read.
        if (at_box)
            at_box();
        RecordingDialogs::show_box(kind, parent, title, text);
    }
};

// GoogleTest builds a new fixture for each test, so each one starts with a fresh folder, no
// recorded boxes and no window. The boards and the current folder belong to the whole process,
// which is why SetUp and TearDown handle them explicitly.
class StmWindowTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The windows list and open boards through
    // hidapi, so it is initialised ahead of them.
    static void SetUpTestSuite() { ASSERT_EQ(hid_init(), 0); }

    // Each window runs in a working folder of its own, so only the files a
    // test puts there are found.
    void SetUp() override
    {
        // The virtual boards outlive a fixture, so boards and reports from an earlier test would
        // otherwise appear in this one.
        virtual_board::reset();
        ASSERT_TRUE(work.isValid());
        // Must be read before the folder is changed, since TearDown returns to it.
        previous_folder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
    }

    void TearDown() override
    {
        // The window goes first, while its boards and its working folder still exist. The folder
        // is left next, because `work` deletes it when the fixture is destroyed and later tests
        // must not run in a deleted folder.
        window.reset();
        QDir::setCurrent(previous_folder);
        virtual_board::reset();
    }

    // Short form for a board in its bootloader. No serial means that the board reports none, and
    // by default it starts its application after an image, which changes how it is labelled from
    // then on.
    static void attach(const std::string& path, std::optional<std::string> serial = std::nullopt,
                       virtual_board::AfterImage after = virtual_board::AfterImage::start_application)
    {
        virtual_board::attach({.path = path, .serial_number = std::move(serial), .after_image = after});
    }

    // Files and boards prepared before the call are listed by the time it returns. A second call
    // builds the new window before it destroys the old one, so references to the earlier window
    // are dead afterwards.
    STMTavroLoaderApp& open_window()
    {
        window = std::make_unique<STMTavroLoaderApp>(dialogs, SHORT_WAITS);
        return *window;
    }

    // Writes into the working folder unless another is given, and replaces an existing file of
    // that name. The returned path has forward slashes, so tests compare it with the window's text
    // through QDir::toNativeSeparators.
    QString put(const QString& name, const QByteArray& content, const QString& folder = {})
    {
        const QString path = QDir(folder.isEmpty() ? work.path() : folder).filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, since an ASSERT can only be used in a function that returns
        // nothing. The file is closed on leaving, so its content is complete for the caller.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return path;
    }

    // Files written one after another in a test may get times too close to order. Tests that
    // depend on which file is newest therefore set the times well apart. The file must exist
    // already, and its content is kept.
    static void set_modification_time(const QString& path, const QDateTime& time)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));  // Qt sets file times on open files only
        EXPECT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    // Chooses `path` through the browse button, as the user does.
    void browse_to(const QString& path)
    {
        // The answer stays set for later presses, and an empty one stands for a cancelled dialog.
        // The dialog answers at once, so the choice has been handled when click() returns.
        dialogs.file_answer = path.toStdString();
        window->btn_browse->click();
    }

    // A pick from the board list, with the signals a user's pick emits.
    void pick_board(int index)
    {
        // Setting the index from code does not emit activated(), which Qt keeps for a choice made
        // by the user, so the signal is emitted by hand. The index is set first, so that the
        // handler finds the new row current.
        window->combo_dev->setCurrentIndex(index);
        emit window->combo_dev->activated(index);
    }

    // Runs the event loop until `done` holds; the window's poll timer wakes
    // it at least every 150 ms.
    static bool wait_until(const std::function<bool()>& done)
    {
        // The limit is there only so that a stuck update fails the test instead of hanging it.
        // WaitForMoreEvents sleeps until an event arrives, so the deadline is checked only when
        // something such as the poll timer wakes the loop.
        QDeadlineTimer deadline(60s);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Asked once more, so a condition that came true in the last round before the deadline
        // still counts.
        return done();
    }

    // Waits for the box of a started update, then for the worker to close
    // its device.
    void wait_for_update_end()
    {
        // `boxes` must be empty when the update starts, or this wait ends at once on an old box.
        // Tests that press flash repeatedly clear it before each press.
        ASSERT_TRUE(wait_until([&] { return !dialogs.boxes.empty(); })) << "no completion box";
        // The box can appear while the worker still holds the device. Waiting for the handle keeps
        // a following detach, reset or second update from overlapping with the worker.
        ASSERT_TRUE(wait_until([] { return virtual_board::open_handle_count() == 0; }));
    }

    // The controls that an update disables, in a fixed order, so that position i of a failed
    // comparison names the control. The two check boxes are left out, as they stay usable during
    // an update.
    std::vector<bool> busy_set_enabled() const
    {
        std::vector<bool> enabled;
        for (const QWidget* control : std::initializer_list<const QWidget*>{
                 window->btn_flash, window->btn_browse, window->btn_fw_refresh, window->btn_refresh,
                 window->combo_dev, window->combo_fw})
            enabled.push_back(control->isEnabled());
        return enabled;
    }

    // Takes the rows of the list and not the current text. A placeholder row is included, even
    // when the combo box itself shows nothing.
    static QStringList choices(const QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        return texts;
    }

    QString log() const { return window->log_text->toPlainText(); }

    QTemporaryDir work;
    QString previous_folder;
    // Declared before `window`, which is built with a reference to it. Members are destroyed in
    // reverse order, so the dialogs outlive the window.
    ObservingDialogs dialogs;
    std::unique_ptr<STMTavroLoaderApp> window;
};

// The length 6 must match the number of controls in busy_set_enabled(), or comparisons fail
// whatever the state of the controls.
const std::vector<bool> ALL_ENABLED(6, true);
const std::vector<bool> ALL_DISABLED(6, false);

// A file that does not fit is still listed and chosen at the start. It is only marked, by a remark
// and the error colour, and the marking goes when a fitting file is picked.
TEST_F(StmWindowTest, StartsWithTheNewestFileOfTheWorkingFolderShownAndAPickChangesIt)
{
    const QString older = put("older.bin", fitting_image(64));
    // Eight bytes is the shortest length not reported as too small, so the remark comes from the
    // zero vector words and not from the length.
    const QString newer = put("newer.bin", QByteArray(8, '\0'));  // an image that does not fit
    set_modification_time(older, QDateTime::currentDateTime().addSecs(-3600));
    attach("board-0");

    STMTavroLoaderApp& app = open_window();
    EXPECT_EQ(app.root->windowTitle(), QString::fromStdString(APP_TITLE));
    EXPECT_EQ(choices(app.combo_fw), QStringList({"newer.bin", "older.bin"}));
    EXPECT_EQ(app.combo_fw->currentText(), "newer.bin");
    EXPECT_EQ(app.entry_file->text(), QDir::toNativeSeparators(newer));
    EXPECT_EQ(app.label_fileinfo->text(), "Размер: 8 Б   CRC: " + QString::fromStdString(hex_upper(
                                              crc32(CRC32_INIT, std::vector<std::uint8_t>(8, 0)), 8))
                                              + "   (возможна несовместимость)");
    EXPECT_TRUE(app.label_fileinfo->styleSheet().contains(QString::fromUtf8(ERROR_TEXT_COLOR.data())));

    // As in pick_board(), the index alone would not count as a user's pick, so activated() is
    // emitted too.
    app.combo_fw->setCurrentIndex(1);
    emit app.combo_fw->activated(1);
    EXPECT_EQ(app.entry_file->text(), QDir::toNativeSeparators(older));
    EXPECT_TRUE(app.label_fileinfo->text().startsWith("Размер: 64 Б   CRC: "));
    EXPECT_TRUE(app.label_fileinfo->styleSheet().contains(qcolor_name("fg_dim")));
    // A pick changes the current row but does not reorder the list: the newest file stays on top.
    EXPECT_EQ(choices(app.combo_fw), QStringList({"newer.bin", "older.bin"}));
}

// One window goes through three browse results in turn, each starting from the choice the previous
// one left: a file in another folder, a cancelled dialog, and a file the list does not take.
TEST_F(StmWindowTest, BrowseTakesABinFileElsewhereIgnoresACancelAndReplacesAnUnlistedChoice)
{
    const QString newest = put("app.bin", fitting_image(64));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString other = put("other.bin", fitting_image(128), elsewhere.path());
    const QString notes = put("notes.txt", fitting_image(32), elsewhere.path());
    STMTavroLoaderApp& app = open_window();
    ASSERT_EQ(app.entry_file->text(), QDir::toNativeSeparators(newest));

    browse_to(other);
    EXPECT_EQ(app.entry_file->text(), QDir::toNativeSeparators(other));
    EXPECT_EQ(app.combo_fw->currentText(), "other.bin");
    EXPECT_EQ(choices(app.combo_fw), QStringList({"app.bin", "other.bin"}));
    EXPECT_TRUE(app.label_fileinfo->text().startsWith("Размер: 128 Б"));

    browse_to({});  // cancelled
    // The count proves that the dialog was really asked the second time, so the unchanged choice
    // is the effect of the cancel.
    EXPECT_EQ(dialogs.file_dialog_calls, 2);
    EXPECT_EQ(app.entry_file->text(), QDir::toNativeSeparators(other));
    EXPECT_EQ(app.combo_fw->currentText(), "other.bin");

    // Not a ".bin": not listed, so the newest listed file replaces it.
    set_modification_time(newest, QDateTime::currentDateTime().addSecs(60));
    // app.bin was written before other.bin, which is still a candidate. The time set 60 seconds
    // ahead makes app.bin clearly the newest, so the expected replacement does not depend on how
    // fast the files were written.
    browse_to(notes);
    EXPECT_EQ(app.entry_file->text(), QDir::toNativeSeparators(newest));
    EXPECT_EQ(app.combo_fw->currentText(), "app.bin");
    EXPECT_TRUE(dialogs.boxes.empty());
}

// A window without files starts with empty text, and the placeholder is just a row in its list.
// Once the user has picked that row it is the current text, and a cancelled dialog must not set it
// back to empty.
TEST_F(StmWindowTest, ACancelledBrowseLeavesAPickedPlaceholderShown)
{
    STMTavroLoaderApp& app = open_window();  // no ".bin" anywhere
    app.combo_fw->setCurrentIndex(0);         // the user picks the placeholder
    emit app.combo_fw->activated(0);
    ASSERT_EQ(app.combo_fw->currentText(), NO_FIRMWARE_FILES);

    browse_to({});  // cancelled
    EXPECT_EQ(dialogs.file_dialog_calls, 1);
    EXPECT_EQ(app.combo_fw->currentText(), NO_FIRMWARE_FILES);
    EXPECT_EQ(choices(app.combo_fw), QStringList{NO_FIRMWARE_FILES});
    EXPECT_EQ(app.label_fileinfo->text(), NO_FILE_CHOSEN);
}

TEST_F(StmWindowTest, WithoutBoardThePlaceholderIsListedAndFlashAsksForADevice)
{
    put("app.bin", fitting_image(64));
    STMTavroLoaderApp& app = open_window();
    EXPECT_EQ(choices(app.combo_dev), QStringList{NO_DEVICE_FOUND});
    // The placeholder is a row to look at and not a choice, so the combo box shows no current
    // text.
    EXPECT_EQ(app.combo_dev->currentText(), "");

    app.btn_flash->click();
    EXPECT_EQ(dialogs.boxes,
              (std::vector<RecordedBox>{{BoxKind::warning, "Устройство не выбрано",
                                         "Подключите автопилот в режиме обновления и нажмите «Обновить»."}}));
    EXPECT_EQ(busy_set_enabled(), ALL_ENABLED);

    // Picking the placeholder does not make it a board.
    pick_board(0);
    app.btn_flash->click();
    // The first box was not cleared, so the second press must bring the count to two. The size is
    // asserted because the next line reads index 1.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].title, "Устройство не выбрано");
}

// Both choices are missing here, and the single expected box shows that the file is checked before
// the board.
TEST_F(StmWindowTest, WithNeitherFileNorBoardOnlyTheFileIsAskedFor)
{
    STMTavroLoaderApp& app = open_window();
    EXPECT_EQ(app.combo_fw->currentText(), "");
    EXPECT_EQ(app.label_fileinfo->text(), "Файл не выбран");

    app.btn_flash->click();
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{
                                 {BoxKind::warning, "Файл не выбран", "Выберите файл прошивки (.bin)."}}));
}

TEST_F(StmWindowTest, UnsuitableFilesAreRefusedWithOneBoxAndTheWindowUnchanged)
{
    // Long enough to pass the length check, so both words are examined. The stack pointer is
    // outside the usual range, and 0x08000101 without its Thumb bit is the 0x08000100 named in the
    // expected text. Both issues must appear in one box.
    QByteArray two_issues(16, '\0');
    put_le32(two_issues, 0, 0x10000000);
    put_le32(two_issues, 4, 0x08000101);  // linked for the start of flash

    const std::string advice_head = "Похоже, выбранная прошивка не собрана для этого бутлоадера.\n\n";
    const std::string advice_tail =
        "\n\nОбычно нужно собирать приложение под адрес 0x08006000 (и переносить таблицу векторов).";
    // 96 KB is 98304 bytes, so the first case is one byte over. The five-byte content is given
    // with its length because it begins with a zero byte, at which a plain string would end. A
    // text starting with "NOTES: " is compared only up to its own end; the others must match
    // completely.
    const struct {
        const char* name;
        QByteArray content;
        RecordedBox box;
    } cases[] = {
        {"one_byte_too_long.bin", fitting_image(98305),
         {BoxKind::error, "Ошибка", "Размер файла слишком велик (98305 байт). Максимум 96 КБ."}},
        {"five_bytes.bin", QByteArray("\x00\x50\x00\x20\x31", 5),
         {BoxKind::error, "Файл не подходит",
          advice_head + "Файл слишком маленький (меньше 8 байт)." + advice_tail}},
        {"notes.bin", QByteArray("Заметки к прошивке\n").repeated(100),
         {BoxKind::error, "Файл не подходит", "NOTES: похоже на текст, а не на прошивку"}},
        {"utf16.bin", firmware_tools::utf16_text(QString("Заметки к прошивке\r\n").repeated(100), true, true),
         {BoxKind::error, "Файл не подходит", "NOTES: это текст в кодировке UTF-16 LE, а не прошивка."}},
        {"utf16_hex.bin", firmware_tools::utf16_text(":0100000000FF\r\n:00000001FF\r\n", true, false),
         {BoxKind::error, "Файл не подходит",
          "NOTES: файл Intel HEX сохранён в кодировке UTF-16 LE: сохраните его как обычный текст (ASCII или UTF-8)."}},
        {"comment_hex.bin", QByteArray("; application 1.2\n:00000001FF\n"),
         {BoxKind::error, "Файл не подходит", "NOTES: Intel HEX, строка 1: запись повреждена"}},
        {"two_issues.bin", two_issues,
         {BoxKind::error, "Файл не подходит",
          advice_head + "Подозрительный MSP=0x10000000 (обычно SRAM: 0x2000....).\n"
                        "Reset_Handler указывает вне области приложения: 0x08000100 (ожидалось "
                        "0x08006000..0x0801dfff)."
              + advice_tail}},
    };

    // A board is present and chosen, so a refusal can only be about the file.
    attach("board-0");
    STMTavroLoaderApp& app = open_window();
    // Marker values that a started update would overwrite. Finding them unchanged after each press
    // shows that the refusal came before the window was prepared for an update.
    app.log_text->setPlainText("earlier log");
    app.progress->setValue(37);
    app.label_progress->setText("earlier progress");
    for (const auto& c : cases) {
        dialogs.boxes.clear();
        const QString path = put(c.name, c.content);
        browse_to(path);
        app.btn_flash->click();
        // NOTES stands for the file's path; such a refusal is given in full up to its end.
        RecordedBox expected = c.box;
        if (expected.text.starts_with("NOTES: ")) {
            // Replaces just the five letters of the mark, so the colon and the text after it stay
            // in place behind the path.
            expected.text.replace(0, 5, path.toStdString());
            ASSERT_EQ(dialogs.boxes.size(), 1u) << c.name;
            EXPECT_EQ(dialogs.boxes[0].title, expected.title) << c.name;
            // substr() stops at the end of a shorter text, so a message that was cut off still
            // compares as different.
            EXPECT_EQ(dialogs.boxes[0].text.substr(0, expected.text.size()), expected.text) << c.name;
        } else
            EXPECT_EQ(dialogs.boxes, std::vector<RecordedBox>{expected}) << c.name;
        EXPECT_EQ(busy_set_enabled(), ALL_ENABLED) << c.name;
        EXPECT_EQ(log(), "earlier log") << c.name;
        EXPECT_EQ(app.progress->value(), 37) << c.name;
        EXPECT_EQ(app.label_progress->text(), "earlier progress") << c.name;
    }
    EXPECT_TRUE(virtual_board::reports().empty());
}

TEST_F(StmWindowTest, WithTheEnglishCatalogueTheWindowItsBoxesAndItsProgressSpeakEnglish)
{
    // Installed before the window is opened, so the texts set while it is built are already
    // translated. The last entry of WINDOW_CATALOGUES is the English one.
    const InstalledCatalogue english(WINDOW_CATALOGUES.back());
    ASSERT_TRUE(english.loaded());
    put("app.bin", fitting_image(640));
    STMTavroLoaderApp& app = open_window();
    EXPECT_EQ(app.root->windowTitle(), "Tavro Autopilot — Autopilot Firmware Loader");
    EXPECT_EQ(app.btn_flash->text(), "Upload firmware");
    EXPECT_EQ(app.btn_browse->text(), "Browse…");
    EXPECT_EQ(choices(app.combo_dev), QStringList{"— no device found —"});

    app.btn_flash->click();
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{{BoxKind::warning, "No device chosen",
                                                        "Connect the autopilot in update mode and press “Refresh”."}}));

    dialogs.boxes.clear();
    attach("board-0");
    // The board was attached after the window was opened. The refresh both lists it and makes it
    // the choice, so the next press needs no pick.
    app.btn_refresh->click();
    app.btn_flash->click();
    wait_for_update_end();
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{{BoxKind::information, "Success",
                                                        "Firmware uploaded. The device will restart."}}));
    EXPECT_TRUE(log().endsWith("Done. The device will restart.\n")) << log().toStdString();
    EXPECT_EQ(app.label_progress->text(), "Upload complete.");

    dialogs.boxes.clear();
    browse_to(put("five.bin", QByteArray("\x00\x50\x00\x20\x31", 5)));
    app.btn_flash->click();
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{
                                 {BoxKind::error, "File not suitable",
                                  "The chosen firmware does not seem to be built for this bootloader.\n\nThe file is too "
                                  "small (less than 8 bytes).\n\nThe application usually has to be built for address "
                                  "0x08006000 (with its vector table moved there)."}}));
}

// At the smallest size, 760 × 560, in Russian and in English, with a board
// listed and a file described: no label or button is cut, and the log still
// shows a whole line.
TEST_F(StmWindowTest, AtTheMinimumSizeNoTextIsCutInEitherLanguage)
{
    put("app.bin", fitting_image(640));
    attach("board-0", "VB000001");
    for (const QString& catalogue : WINDOW_CATALOGUES) {
        SCOPED_TRACE(catalogue.toStdString());
        const InstalledCatalogue installed(catalogue);
        ASSERT_TRUE(installed.loaded());
        STMTavroLoaderApp& app = open_window();
        ASSERT_TRUE(shrunk_to_minimum(app.root));
        EXPECT_EQ(app.root->size(), QSize(760, 560));
        EXPECT_EQ(cut_off_texts(app.root), QStringList());
        EXPECT_GE(app.log_text->viewport()->height(), app.log_text->fontMetrics().lineSpacing());
        // Destroys the window while its catalogue is still installed. The next round then starts
        // with a window built wholly in the other language.
        window.reset();
    }
}

// A refused board gets no report, and the reason differs: one runs its application, the other
// reports no name to judge by. The third was listed as ready and changed later, so the test also
// covers a list that is out of date.
TEST_F(StmWindowTest, ABoardNotInItsBootloaderIsMarkedAndNeverWritten)
{
    const std::string start_it = ": прошивка в неё не записывается.\nЗапустите автопилот в режиме обновления "
                                 "(удерживайте кнопку при включении) и начните запись снова.";
    const RecordedBox running{BoxKind::warning, "Плата не в режиме обновления",
                              "Плата «Tavro FC» работает в обычном режиме, а не в режиме обновления" + start_it};
    const RecordedBox nameless{BoxKind::warning, "Плата не в режиме обновления",
                               "Плата не сообщает своего названия, поэтому не видно, что она в режиме обновления"
                                   + start_it};
    put("app.bin", fitting_image(4096));
    virtual_board::attach({.path = "board-app", .running_application = true});
    virtual_board::attach({.path = "board-nameless", .product_string = std::nullopt});
    attach("board-switched");
    STMTavroLoaderApp& app = open_window();
    // The board without a name is listed under a general one, and both unsuitable boards carry the
    // mark. The third still has the plain bootloader label, which it keeps because the list is not
    // refreshed again.
    EXPECT_EQ(choices(app.combo_dev), (QStringList{"Tavro FC — не в режиме обновления",
                                                   "Автопилот (USB) — не в режиме обновления", BOOTLOADER_LABEL}));

    // The third board was switched on again without the button after the list was made.
    virtual_board::attach({.path = "board-switched", .running_application = true});
    // Position 2 still reads as a bootloader in the list but must give the same box as position 0.
    // This holds only if the state of the board is looked up again at the press.
    const struct {
        int position;
        RecordedBox box;
    } cases[] = {{0, running}, {1, nameless}, {2, running}};
    for (const auto& c : cases) {
        dialogs.boxes.clear();
        pick_board(c.position);
        app.btn_flash->click();
        EXPECT_EQ(dialogs.boxes, std::vector<RecordedBox>{c.box}) << c.position;
        EXPECT_EQ(busy_set_enabled(), ALL_ENABLED) << c.position;
    }
    EXPECT_TRUE(virtual_board::reports().empty());
    // If a press opened a board to look at it, the board must have been closed again.
    EXPECT_EQ(virtual_board::open_handle_count(), 0);
}

// The upper edge of the size check: exactly MAX_FIRMWARE_SIZE bytes pass, while the refusal test
// above uses a file one byte longer.
TEST_F(StmWindowTest, AnImageOfTheLargestSizePassesAndIsWritten)
{
    const QByteArray image = fitting_image(MAX_FIRMWARE_SIZE);
    put("largest.bin", image);
    attach("board-0");
    STMTavroLoaderApp& app = open_window();

    app.btn_flash->click();
    // No event loop has run since the click, so the end of the update cannot have been handled
    // yet. The check holds however fast the worker is.
    EXPECT_EQ(busy_set_enabled(), ALL_DISABLED);
    wait_for_update_end();
    EXPECT_EQ(dialogs.boxes.front().title, "Успешно");
    EXPECT_EQ(virtual_board::bootloader("board-0").image(), bytes_of(image));
}

#ifdef __linux__
// Presses flash with an address space only 64 MiB larger than what the
// process uses now, far less than the chosen file holds. Exits 0 when the
// size box names the file's whole length.
[[noreturn]] void flash_in_limited_memory(STMTavroLoaderApp& app, RecordingDialogs& dialogs, const RecordedBox& expected)
{
    // Exit code 2 tells a limit that could not be set from a wrong box, which gives 1. _Exit ends
    // the process at once, without destructors, which matters in a child that is short of memory.
    if (!limit_address_space_to_current_plus(64u << 20))
        std::_Exit(2);
    app.btn_flash->click();
    if (dialogs.boxes == std::vector<RecordedBox>{expected})
        std::_Exit(0);
    // Shown in the output of the failed death test, as the child's memory is gone once it exits.
    for (const RecordedBox& box : dialogs.boxes)
        std::fprintf(stderr, "%s: %s\n", box.title.c_str(), box.text.c_str());
    std::_Exit(1);
}

TEST_F(StmWindowTest, AFileOfSeveralGigabytesIsRefusedWithoutBeingReadWhole)
{
    // In this style the child starts the test program anew and runs this test up to EXPECT_EXIT,
    // instead of continuing from a bare fork, which is unreliable once a process has several
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 5368709127 bytes. Cut to 32 bits it would be 1073741831, so a size that passed through a
    // 32-bit type would show in the text of the box.
    constexpr qint64 SIZE = (5LL << 30) + 7;  // beyond 32 bits too
    const QString path = put("grown.bin", fitting_image(64));
    attach("board-0");
    STMTavroLoaderApp& app = open_window();
    ASSERT_EQ(app.entry_file->text(), QDir::toNativeSeparators(path));
    // Grown after it was chosen, so only the flash press reads it.
    ASSERT_TRUE(QFile(path).resize(SIZE));  // sparse: no disk space is used

    const RecordedBox expected{BoxKind::error, "Ошибка",
                               "Размер файла слишком велик (" + std::to_string(SIZE) + " байт). Максимум 96 КБ."};
    // The memory limit applies to the child alone. Reading the whole file would not fit under it,
    // so exit code 0 proves that the size was refused without that.
    EXPECT_EXIT(flash_in_limited_memory(app, dialogs, expected), ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(StmWindowTest, ShowDeviceIdAddsNonEmptySerialsAndTheHeaderShowsTheSuffix)
{
    put("app.bin", fitting_image(64));
    // This board is the one written below. It stays in its bootloader so that its label is the
    // same when the list is built again after the update.
    attach("board-a", "SN1", virtual_board::AfterImage::stay_in_bootloader);
    attach("board-b");
    attach("board-c", "  ");
    STMTavroLoaderApp& app = open_window();
    const QStringList plain{BOOTLOADER_LABEL, BOOTLOADER_LABEL, BOOTLOADER_LABEL};
    EXPECT_EQ(choices(app.combo_dev), plain);

    app.check_show_device_id->click();
    // Neither a missing serial nor one of two spaces gives a suffix, so no empty brackets appear.
    // The chosen board stays chosen although its text changed.
    EXPECT_EQ(choices(app.combo_dev), QStringList({BOOTLOADER_LABEL + " (SN1)", BOOTLOADER_LABEL, BOOTLOADER_LABEL}));
    EXPECT_EQ(app.combo_dev->currentText(), BOOTLOADER_LABEL + " (SN1)");

    app.check_verbose_log->click();
    app.btn_flash->click();
    // The worker's messages reach the log through the event loop, which has not run since the
    // click, so the header is still the end of the log.
    EXPECT_TRUE(log().endsWith("\nУстройство: " + BOOTLOADER_LABEL + " (SN1)\n")) << log().toStdString();
    wait_for_update_end();

    app.check_show_device_id->click();
    EXPECT_EQ(choices(app.combo_dev), plain);
}

// One window makes two updates, first verbose and then short. The form is fixed at the press: the
// box is switched over right after it, and the hint must still follow the earlier setting.
TEST_F(StmWindowTest, HeaderLinesInBothFormsAndTheVerboseFlagTakenAtThePress)
{
    const QByteArray image = fitting_image(512);
    const QString path = put("app.bin", image);
    const std::string crc = hex_upper(crc32(CRC32_INIT, bytes_of(image)), 8);
    const std::string board = BOOTLOADER_LABEL.toStdString();
    // 512 bytes are half a kilobyte, written with two decimals in the verbose header and with one
    // in the short header.
    const struct {
        bool verbose;
        std::string header;
        bool long_hint;
    } cases[] = {
        {true,
         "Файл: " + QDir::toNativeSeparators(path).toStdString() + "\nРазмер: 512 байт (0.50 КБ)\nCRC: " + crc
             + "\nУстройство: " + board + "\n",
         true},
        {false, "Прошивка: app.bin (0.5 КБ)\nПлата: " + board + "\n", false},
    };

    // A board that stays in its bootloader, so the worker posts its hint.
    attach("board-0", std::nullopt, virtual_board::AfterImage::stay_in_bootloader);
    STMTavroLoaderApp& app = open_window();
    for (const auto& c : cases) {
        dialogs.boxes.clear();
        app.log_text->setPlainText("earlier log");
        app.progress->setValue(37);
        app.label_progress->setText("earlier progress");
        app.check_verbose_log->setChecked(c.verbose);

        app.btn_flash->click();
        // The whole log is compared, which also shows that the text of the earlier log was cleared
        // at the press.
        EXPECT_EQ(log().toStdString(), c.header);
        EXPECT_EQ(app.progress->value(), 0);
        EXPECT_EQ(app.label_progress->text(), "");
        app.check_verbose_log->setChecked(!c.verbose);  // too late for this update
        wait_for_update_end();

        const std::string text = log().toStdString();
        EXPECT_NE(text.find(SHORT_HINT), std::string::npos);
        EXPECT_EQ(text.find(LONG_HINT_TAIL) != std::string::npos, c.long_hint) << text;
    }
}

// The labels are equal, so only the path can tell the boards apart. Without a pick the first board
// is the choice; picking row 1 must direct the reports to the second.
TEST_F(StmWindowTest, OfTwoBoardsWithOneLabelThePickedOneIsWritten)
{
    const QByteArray image = fitting_image(200);
    put("app.bin", image);
    const struct {
        int pick;  // -1: no pick
        std::string written;
    } cases[] = {{-1, "board-a"}, {1, "board-b"}};

    for (const auto& c : cases) {
        // Reports are kept until a reset, and the loop at the end requires each of them to belong
        // to the board of this round.
        virtual_board::reset();
        dialogs.boxes.clear();
        attach("board-a", std::nullopt, virtual_board::AfterImage::stay_in_bootloader);
        attach("board-b", std::nullopt, virtual_board::AfterImage::stay_in_bootloader);
        STMTavroLoaderApp& app = open_window();
        ASSERT_EQ(choices(app.combo_dev), QStringList({BOOTLOADER_LABEL, BOOTLOADER_LABEL}));
        if (c.pick >= 0)
            pick_board(c.pick);

        app.btn_flash->click();
        wait_for_update_end();
        ASSERT_EQ(dialogs.boxes.front().title, "Успешно") << dialogs.boxes.front().text;
        EXPECT_EQ(virtual_board::bootloader(c.written).image(), bytes_of(image)) << c.written;
        for (const virtual_board::ReportRecord& report : virtual_board::reports())
            EXPECT_EQ(report.path, c.written);
    }
}

TEST_F(StmWindowTest, ASuccessfulUpdateRestoresTheBusySetBeforeItsBoxAndKeepsTheBoardList)
{
    const QByteArray image = fitting_image(1000);
    put("app.bin", image);
    attach("board-0", "SN7");
    STMTavroLoaderApp& app = open_window();
    const QStringList boards = choices(app.combo_dev);
    std::vector<bool> at_box;
    // Looks at the controls at the moment the box appears. Checked after the wait, they would be
    // enabled even if they had been restored only once the box was closed.
    dialogs.at_box = [&] { at_box = busy_set_enabled(); };

    app.btn_flash->click();
    EXPECT_EQ(busy_set_enabled(), ALL_DISABLED);
    EXPECT_TRUE(app.check_verbose_log->isEnabled());
    EXPECT_TRUE(app.check_show_device_id->isEnabled());
    wait_for_update_end();

    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{
                                 {BoxKind::information, "Успешно", "ПО загружено. Устройство перезапустится."}}));
    EXPECT_EQ(at_box, ALL_ENABLED);
    EXPECT_EQ(app.label_progress->text(), "Загрузка завершена.");
    EXPECT_EQ(app.progress->value(), PROGRESS_BAR_MAXIMUM);
    EXPECT_TRUE(log().contains("Готово. Устройство перезапустится.\n"));
    EXPECT_TRUE(virtual_board::bootloader("board-0").verified());
    EXPECT_EQ(virtual_board::bootloader("board-0").image(), bytes_of(image));
    EXPECT_EQ(choices(app.combo_dev), boards);  // the restarted board is still listed
}

// One whole update with the product's own waits: the board sees the header,
// then 1.6 s later the data reports at least 12 ms apart, and the result
// comes no sooner than 2.8 s after the last report.
TEST_F(StmWindowTest, AnUpdateWithTheProductWaitsKeepsThePacing)
{
    put("app.bin", fitting_image(3 * 64));
    attach("board-0");
    // No waits are passed, so the window uses the product's own. This makes the test slow: at
    // least 1.6 s + 2 * 12 ms + 2.8 s, about 4.4 s.
    window = std::make_unique<STMTavroLoaderApp>(dialogs);
    const HidTiming product;

    window->btn_flash->click();
    wait_for_update_end();
    // Taken after the completion was handled, so it can only be later than the true end. The lower
    // bound checked below needs no exact end.
    const auto finished = std::chrono::steady_clock::now();

    ASSERT_EQ(dialogs.boxes.front().title, "Успешно");
    const std::vector<virtual_board::ReportRecord> reports = virtual_board::reports();
    // 192 bytes make three data reports of 64 bytes, and the header comes before them.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_GE(reports[1].written_at - reports[0].written_at, product.erase);
    // Starts at 2 because the gap before the first data report is the erase wait, checked above.
    for (std::size_t i = 2; i < reports.size(); ++i)
        EXPECT_GE(reports[i].written_at - reports[i - 1].written_at, product.per_report) << i;
    // The wait after a report follows the last one too, so it is added to the settle time.
    EXPECT_GE(finished - reports.back().written_at, product.per_report + product.settle);
}

TEST_F(StmWindowTest, ABoardThatCannotBeOpenedEndsTheUpdateWithTheErrorBox)
{
    put("app.bin", fitting_image(64));
    virtual_board::attach({.path = "board-0", .refuses_open = true});
    STMTavroLoaderApp& app = open_window();
    std::vector<bool> at_box;
    dialogs.at_box = [&] { at_box = busy_set_enabled(); };

    app.btn_flash->click();
    // The board never opens, so there is no handle to wait for and the box alone marks the end.
    ASSERT_TRUE(wait_until([&] { return !dialogs.boxes.empty(); }));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const RecordedBox& box = dialogs.boxes.front();
    EXPECT_EQ(box.kind, BoxKind::error);
    EXPECT_EQ(box.title, "Ошибка загрузки");
    // The rest of the text is the reason given for the failed open. Only the beginning is fixed
    // here, and the log must repeat the text exactly as the box shows it.
    EXPECT_TRUE(box.text.starts_with("Не удалось открыть устройство: ")) << box.text;
    EXPECT_TRUE(log().endsWith(QString::fromStdString("Ошибка: " + box.text + "\n"))) << log().toStdString();
    EXPECT_EQ(at_box, ALL_ENABLED);
}

// The test calls look() itself and so does not depend on when the watcher would look. The boards
// stay in their bootloader after an image, or the second press would be refused.
TEST_F(StmWindowTest, TheBoardListFollowsTheBoardsAndKeepsTheChosenBoardByItsPath)
{
    put("app.bin", fitting_image(200));
    STMTavroLoaderApp& app = open_window();
    ASSERT_EQ(choices(app.combo_dev), QStringList{NO_DEVICE_FOUND});

    // A board appears while none is chosen: it becomes the choice.
    attach("board-b", std::nullopt, virtual_board::AfterImage::stay_in_bootloader);
    app.device_watcher->look();
    EXPECT_EQ(choices(app.combo_dev), QStringList{BOOTLOADER_LABEL});
    EXPECT_EQ(app.combo_dev->currentIndex(), 0);

    // Another board, with the same label, comes ahead of it and goes again.
    virtual_board::attach({.path = "board-a", .after_image = virtual_board::AfterImage::stay_in_bootloader}, 0);
    app.device_watcher->look();
    EXPECT_EQ(choices(app.combo_dev), QStringList({BOOTLOADER_LABEL, BOOTLOADER_LABEL}));
    // The chosen board moved from row 0 to row 1. Both rows read the same, so a choice kept by row
    // or by label would now point at the other board.
    EXPECT_EQ(app.combo_dev->currentIndex(), 1);
    app.btn_flash->click();
    wait_for_update_end();
    virtual_board::detach("board-a");
    app.device_watcher->look();
    EXPECT_EQ(app.combo_dev->currentIndex(), 0);
    dialogs.boxes.clear();
    app.btn_flash->click();
    wait_for_update_end();
    for (const virtual_board::ReportRecord& report : virtual_board::reports())
        EXPECT_EQ(report.path, "board-b");
    // 200 bytes are rounded up to (200 + 63) / 64 = 4 data reports. With the header an update
    // makes 5 reports, so two updates make 10.
    EXPECT_EQ(virtual_board::reports().size(), 2u * (1 + (200 + 63) / 64));  // two updates of 200 bytes

    // The chosen board goes: the list is as «Обновить» leaves it.
    virtual_board::detach("board-b");
    app.device_watcher->look();
    EXPECT_EQ(choices(app.combo_dev), QStringList{NO_DEVICE_FOUND});
    EXPECT_EQ(app.combo_dev->currentText(), "");
}

TEST_F(StmWindowTest, TheBoardListHoldsStillDuringAnUpdateAndWhileABoxIsOpen)
{
    attach("board-0");
    STMTavroLoaderApp& app = open_window();
    std::vector<int> boards_at_box;
    // Runs while the box is being shown. The new board must not enter the list at that point, so
    // the count recorded is still 1, and the look after the box has closed raises it to 2.
    dialogs.at_box = [&] {
        attach("board-1");
        app.device_watcher->look();
        boards_at_box.push_back(app.combo_dev->count());
    };
    app.btn_flash->click();  // no file: a warning box
    EXPECT_EQ(boards_at_box, std::vector<int>{1});
    app.device_watcher->look();
    EXPECT_EQ(app.combo_dev->count(), 2);

    // Set before the press so that it runs at the completion box. The board is already detached
    // during the update, yet the count recorded here must still be 2.
    dialogs.at_box = [&] {
        virtual_board::detach("board-1");
        app.device_watcher->look();
        boards_at_box.push_back(app.combo_dev->count());
    };
    dialogs.boxes.clear();
    browse_to(put("app.bin", fitting_image(64)));
    app.btn_flash->click();
    ASSERT_EQ(busy_set_enabled(), ALL_DISABLED);
    virtual_board::detach("board-1");
    app.device_watcher->look();
    EXPECT_EQ(app.combo_dev->count(), 2) << "no look during the update";
    wait_for_update_end();
    // One entry from the warning box and one from the completion box, both counted before the list
    // was allowed to follow the boards.
    EXPECT_EQ(boards_at_box, std::vector<int>({1, 2}));
    app.device_watcher->look();
    EXPECT_EQ(app.combo_dev->count(), 1);
}

// A FIFO no one writes to, as the newest ".bin" of the working folder, then
// dropped and pressed: never opened, so the window neither hangs nor reads
// it, and says what it is.
TEST_F(StmWindowTest, AFifoIsNamedWithWhatItIsAndNeverOpened)
{
    const QString older = put("app.bin", fitting_image(64));
    // Puts the ordinary file an hour back, so the FIFO is the newest entry and the window chooses
    // it at the start.
    set_modification_time(older, QDateTime::currentDateTime().addSecs(-3600));
    const QString fifo = work.filePath("fifo.bin");
    // Opening a FIFO for reading blocks until someone opens it for writing. Nobody does here, so
    // an attempt to read it would hang this test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    attach("board-0");
    const QString refused_info = "Не удалось прочитать файл: это именованный канал (FIFO), а не обычный файл";
    const RecordedBox refused_press{BoxKind::warning, "Файл не выбран",
                                    "«" + fifo.toStdString()
                                        + "» — это именованный канал (FIFO), а не обычный файл.\n"
                                          "Выберите файл прошивки (.bin)."};

    STMTavroLoaderApp& app = open_window();
    EXPECT_EQ(app.combo_fw->currentText(), "fifo.bin");
    EXPECT_EQ(app.label_fileinfo->text(), refused_info);
    app.btn_flash->click();
    EXPECT_EQ(dialogs.boxes, std::vector<RecordedBox>{refused_press});
    EXPECT_EQ(busy_set_enabled(), ALL_ENABLED);

    browse_to(older);
    // The drop is accepted, since a local path was given. What is refused is the content: the path
    // is shown together with the reason.
    EXPECT_TRUE(drop_urls(app.root, {QUrl::fromLocalFile(fifo)}));
    EXPECT_EQ(app.entry_file->text(), fifo);
    EXPECT_EQ(app.label_fileinfo->text(), refused_info);
    EXPECT_TRUE(virtual_board::reports().empty());
}

TEST_F(StmWindowTest, ADroppedFileIsChosenAsByBrowseAndOtherDropsChangeNothing)
{
    put("app.bin", fitting_image(64));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString other = put("other.bin", fitting_image(128), elsewhere.path());
    const QString second = put("second.bin", fitting_image(192), elsewhere.path());
    attach("board-0");
    STMTavroLoaderApp& app = open_window();
    // Everything the window shows about the chosen file, as one list, so a single comparison
    // covers the path, the current name, the listed names and the description.
    const auto file_card = [&] {
        return QStringList{app.entry_file->text(), app.combo_fw->currentText(), choices(app.combo_fw).join('|'),
                           app.label_fileinfo->text()};
    };

    const QStringList before = file_card();
    const struct {
        const char* what;
        QList<QUrl> urls;
    } refused[] = {
        {"two files", {QUrl::fromLocalFile(other), QUrl::fromLocalFile(second)}},
        {"a folder", {QUrl::fromLocalFile(elsewhere.path())}},
        {"no local file", {QUrl(QStringLiteral("https://example.org/app.bin"))}},
    };
    for (const auto& drop : refused) {
        EXPECT_FALSE(drop_urls(app.root, drop.urls)) << drop.what;
        EXPECT_EQ(file_card(), before) << drop.what;
    }

    // Dropped on the log panel, which would otherwise take the file's address as text.
    EXPECT_TRUE(drop_urls(app.log_text->viewport(), {QUrl::fromLocalFile(other)}));
    EXPECT_EQ(app.entry_file->text(), QDir::toNativeSeparators(other));
    EXPECT_EQ(app.combo_fw->currentText(), "other.bin");
    // second.bin was never chosen. It is listed because it lies in the folder of the dropped file,
    // and the file from the working folder stays in the list.
    EXPECT_EQ(choices(app.combo_fw), QStringList({"app.bin", "other.bin", "second.bin"}));
    EXPECT_TRUE(app.label_fileinfo->text().startsWith("Размер: 128 Б"));
    EXPECT_EQ(log(), "");

    app.btn_flash->click();
    ASSERT_EQ(busy_set_enabled(), ALL_DISABLED);
    // The same kind of drop was accepted before the press, so the running update is what refuses
    // it. The image compared at the end is that of the file chosen before.
    EXPECT_FALSE(drop_urls(app.root, {QUrl::fromLocalFile(second)})) << "refused during the update";
    EXPECT_EQ(app.entry_file->text(), QDir::toNativeSeparators(other));
    wait_for_update_end();
    EXPECT_EQ(virtual_board::bootloader("board-0").image(), bytes_of(fitting_image(128)));
}

TEST_F(StmWindowTest, AHexFileStaysChosenIsDescribedAndWrittenAsObjcopyReadsIt)
{
    put("app.bin", fitting_image(64));  // listed; a HEX file never is
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString hex = firmware_tools::hex_by_objcopy(elsewhere.path(), "app.hex", fitting_image(20000), 0x08006000);
    // The expected image is read back from the HEX file by the test tools and not by the loader's
    // own reader, so a mistake in that reader cannot hide in both sides of the comparison.
    const QByteArray expected = firmware_tools::image_of_hex(hex);
    attach("board-0");
    STMTavroLoaderApp& app = open_window();

    browse_to(hex);
    EXPECT_EQ(app.entry_file->text(), QDir::toNativeSeparators(hex));
    EXPECT_EQ(app.combo_fw->currentText(), "");
    EXPECT_EQ(choices(app.combo_fw), QStringList{"app.bin"});
    // Size and checksum are those of the decoded image, not of the longer HEX text. The log header
    // gives the same 20000 bytes as 19.5 KB.
    EXPECT_EQ(app.label_fileinfo->text(),
              "Размер: 20000 Б   CRC: " + QString::fromStdString(hex_upper(crc32(CRC32_INIT, bytes_of(expected)), 8))
                  + "   (образ из Intel HEX)");

    app.btn_flash->click();
    EXPECT_TRUE(log().startsWith("Прошивка: app.hex (Intel HEX, 19.5 КБ)\nПлата: " + BOOTLOADER_LABEL + "\n"))
        << log().toStdString();
    wait_for_update_end();
    EXPECT_EQ(dialogs.boxes.front().title, "Успешно");
    EXPECT_EQ(virtual_board::bootloader("board-0").image(), bytes_of(expected));

    dialogs.boxes.clear();
    const QString start = firmware_tools::hex_by_objcopy(elsewhere.path(), "start.hex", fitting_image(64), 0x08000000);
    browse_to(start);
    app.btn_flash->click();
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{{BoxKind::error, "Файл не подходит",
                                                        start.toStdString()
                                                            + ": Intel HEX, строка 2: данные вне области приложения: "
                                                              "0x08000000 (ожидалось 0x08006000..0x0801dfff)."}}));
}

}  // namespace

namespace {

// A whole update by the keyboard alone: Tab to «Обзор…» and Return (the
// dialog answers), Tab into the log panel and out of it again to the flash
// button, Enter.
TEST_F(StmWindowTest, AWholeUpdateByTheKeyboardAlone)
{
    // The image is put outside the working folder, so the window starts without a file and can get
    // one only through the browse button.
    const QByteArray image = fitting_image(1000);
    QTemporaryDir elsewhere;
    const QString path = put("app.bin", image, elsewhere.path());
    attach("board-0");
    STMTavroLoaderApp& app = open_window();
    // Key focus moves only in an active window, so this comes before the first Tab.
    ASSERT_TRUE(show_active(app.root));
    dialogs.file_answer = path.toStdString();

    ASSERT_TRUE(tab_to(app.btn_browse));
    // Return here and Enter below are two different keys to Qt, so both are shown to press a
    // button.
    QTest::keyClick(app.btn_browse, Qt::Key_Return);
    EXPECT_EQ(app.entry_file->text(), path);
    ASSERT_TRUE(tab_to(app.log_text));
    ASSERT_TRUE(tab_to(app.btn_flash)) << "Tab leaves the log panel";
    EXPECT_EQ(log(), QString()) << "and types nothing into it";
    QTest::keyClick(app.btn_flash, Qt::Key_Enter);
    wait_for_update_end();

    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{
                                 {BoxKind::information, "Успешно", "ПО загружено. Устройство перезапустится."}}));
    EXPECT_EQ(virtual_board::bootloader("board-0").image(), bytes_of(image));
}

}  // namespace
