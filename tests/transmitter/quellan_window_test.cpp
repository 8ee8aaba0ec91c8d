/*
 * Drives the loader's window as a user does, by clicks, keys, list picks and dropped files, and
 * checks its texts, its message boxes and the bytes that arrive in a virtual transmitter's flash.
 * The window gets a dialogs object that answers the file dialog and records the boxes, and a port
 * lister that reads the fixture's `ports`. A test fills `ports`, calls start() to build the
 * window, chooses a file and presses flash. A refusal comes during the click itself, so its box
 * and the unchanged window state are checked at once. An accepted update runs on after the click:
 * the disabled controls are checked first, then the event loop runs until a box is recorded.
 */
#include "quellan_loader_app.h"
#include "address_space_limit.h"
#include "cut_off_texts.h"
#include "drop_files.h"
#include "elided_label.h"
#include "firmware_tools.h"
#include "keyboard.h"
#include "qt_printers.h"
#include "recording_dialogs.h"
#include "virtual_transmitter.h"
#include "window_languages.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <random>

// Stands outside the unnamed namespace below, because GoogleTest finds it through the namespace of
// RecordedBox. A failed comparison then shows the box's texts instead of its bytes.
void PrintTo(const RecordedBox& box, std::ostream* out)
{
    // Indexed by the value of the kind, so the order here has to follow that of BoxKind.
    const char* kinds[] = {"warning", "error", "information"};
    *out << kinds[static_cast<int>(box.kind)] << " \"" << box.title << "\": \"" << box.text << '"';
}

namespace {

using namespace std::chrono_literals;
using Command = VirtualTransmitter::Command;
using Fault = VirtualTransmitter::Fault;

// Short time-outs; the pseudo-terminals carry bytes at once, so no reply can
// be told by its time.
const SerialTiming SHORT_TIMING{.read_timeout = 1000ms, .retry_pause = 5ms, .byte_time = 0ns};
// An upper limit for a whole update, in milliseconds; the wait ends as soon as a box is recorded.
constexpr int COMPLETION_BOUND_MS = 30000;
// Appears as an ordinary row of the port list when there are no ports, so a user can pick it, and
// it then becomes the chosen port's text.
const QString PLACEHOLDER = QStringLiteral("— порты не найдены —");

// The file is checked before the port: a press with neither of them chosen shows this box alone.
const RecordedBox NO_FILE_BOX{BoxKind::warning, "Файл не выбран", "Выберите файл прошивки (.bin)."};
const RecordedBox NO_PORT_BOX{BoxKind::warning, "Порт не выбран",
                              "Выберите COM-порт или подключите пульт и нажмите «Обновить»."};

// Exposes the window's members to the tests.
class TestApp : public QuellanLoaderApp {
public:
    using QuellanLoaderApp::QuellanLoaderApp;
    using QuellanLoaderApp::btn_browse;
    using QuellanLoaderApp::btn_flash;
    using QuellanLoaderApp::btn_refresh;
    using QuellanLoaderApp::combo_port;
    using QuellanLoaderApp::device_watcher;
    using QuellanLoaderApp::entry_file;
    using QuellanLoaderApp::firmware_path;
    using QuellanLoaderApp::label_fileinfo;
    using QuellanLoaderApp::label_progress;
    using QuellanLoaderApp::log_text;
    using QuellanLoaderApp::port_var;
    using QuellanLoaderApp::progress;
};

// Also notes whether the flash button was enabled when each box came up,
// and runs `at_box` while the box is up.
class BusyAwareDialogs : public RecordingDialogs {
public:
    // Empty until start() has built the window whose button it asks about.
    std::function<bool()> flash_enabled;
    // Gets one entry for each box, in the same order as the recorded boxes, so a test that clears
    // one list and compares the other has to clear both.
    std::vector<bool> flash_enabled_at_box;
    std::function<void()> at_box;

    void show_box(BoxKind kind, QWidget* parent, const std::string& title, const std::string& text) override
    {
        // Runs before the box is recorded, so `boxes` does not yet hold this one while the hook is
        // at work.
        if (at_box)
            at_box();
        // Calling an empty std::function throws, so it is tested first; a box without a window to
        // ask about counts as "not enabled".
        flash_enabled_at_box.push_back(flash_enabled && flash_enabled());
        RecordingDialogs::show_box(kind, parent, title, text);
    }
};

// Everything a refused press must leave as it was.
struct WindowState {
    // The four flags say whether the controls are enabled. The defaulted comparison covers each
    // member, so a member added here is compared without further work, provided that state() fills
    // it.
    bool flash, browse, refresh, combo;
    QString log, label, path, port;
    int progress;
    bool operator==(const WindowState&) const = default;
};

class QuellanWindow : public ::testing::Test {
protected:
    BusyAwareDialogs dialogs;
    std::vector<std::string> ports;  // what the port lister offers
    QTemporaryDir dir;
    // Declared last and so destroyed first: the window was given the dialogs and a lambda that
    // reads `ports`, and both must outlive it.
    std::unique_ptr<TestApp> app;

    // The lister reads `ports` anew at each call, so a test changes the vector and then refreshes
    // or looks. A second start() builds its window before the assignment destroys the earlier one;
    // a test that must not have two at once resets `app` first.
    void start(SerialTiming timing = SHORT_TIMING)
    {
        app = std::make_unique<TestApp>(dialogs, [this] { return ports; }, timing);
        dialogs.flash_enabled = [this] { return app->btn_flash->isEnabled(); };
    }

    // Seeded with the size, so two files of equal size have equal content, and a size of 0 gives
    // an empty file. The file is closed at the return and can be read by its path from then on.
    QString write_file(const QString& name, std::size_t size)
    {
        std::mt19937 random(static_cast<std::uint32_t>(size));
        QByteArray content(static_cast<qsizetype>(size), '\0');
        for (char& byte : content)
            byte = static_cast<char>(random());
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The answer has to be in place before the click, because the dialog is asked while the click
    // is being handled. An empty path acts as a cancelled dialog.
    void choose_file(const QString& path)
    {
        dialogs.file_answer = path.toStdString();
        app->btn_browse->click();
    }

    // A pick in the open drop-down list, as the user makes it.
    void pick_port(int index)
    {
        // Return in the list's view makes the combo box report a pick by the user. Setting its
        // index directly would not send the activated() signal.
        app->combo_port->showPopup();
        QAbstractItemView* view = app->combo_port->view();
        view->setCurrentIndex(app->combo_port->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
    }

    // Not the opposite of busy_set_disabled(): if just some of the four controls are enabled, both
    // functions return false, so a half restored window fails either check.
    bool busy_set_enabled() const
    {
        return app->btn_flash->isEnabled() && app->btn_browse->isEnabled() && app->btn_refresh->isEnabled()
               && app->combo_port->isEnabled();
    }

    bool busy_set_disabled() const
    {
        return !app->btn_flash->isEnabled() && !app->btn_browse->isEnabled() && !app->btn_refresh->isEnabled()
               && !app->combo_port->isEnabled();
    }

    QStringList port_choices() const
    {
        // Without ports the result is the placeholder alone, not an empty list.
        QStringList choices;
        for (int i = 0; i < app->combo_port->count(); ++i)
            choices.append(app->combo_port->itemText(i));
        return choices;
    }

    // Puts traces of an earlier update into the window, so that a refused
    // press can be seen to keep them.
    WindowState seed_earlier_update()
    {
        // These values differ from those of a fresh window and from those an update starts with, 0
        // and empty texts, so a press that resets anything shows up. The file must be chosen
        // before this call, since its path is part of the returned state.
        app->log_text->setPlainText(QStringLiteral("Пинг пульта...\n"));
        app->progress->setValue(37);
        app->label_progress->setText(QStringLiteral("13824 / 36864 байт (37.5%)"));
        return state();
    }

    WindowState state() const
    {
        // Filled by position: four flags, four texts, one number. Two members of the same type
        // that change places would still compile, so the order must match WindowState.
        return {app->btn_flash->isEnabled(), app->btn_browse->isEnabled(), app->btn_refresh->isEnabled(),
                app->combo_port->isEnabled(), app->log_text->toPlainText(), app->label_progress->text(),
                app->firmware_path, app->port_var, app->progress->value()};
    }

    bool wait_for_completion()
    {
        // The end of an update is handled in the event loop, which runs during this wait. It
        // returns at once if a box is already recorded, so a test that has seen a box clears the
        // list before it waits for the next.
        return QTest::qWaitFor([&] { return !dialogs.boxes.empty(); }, COMPLETION_BOUND_MS);
    }

    // The kilobytes are given as text and not computed, so the window's rounding is checked
    // against a fixed value: 50000 / 1024 = 48.828 must show as 48.83.
    static QString header(const QString& path, std::size_t size, const char* kilobytes, const QString& port)
    {
        return "Файл: " + path + "\nРазмер: " + QString::number(size) + " байт (" + kilobytes + " КБ)\nПорт: " + port
               + "\n";
    }
};

TEST_F(QuellanWindow, WholeUpdateWritesTheFileAndReportsSuccessAfterRestoringTheBusySet)
{
    // The product's time-outs and a line at 115200 baud, as a user's run has them.
    VirtualTransmitter transmitter({.pace = true});
    // The first port does not belong to the transmitter, so the update can succeed only if the
    // picked port is the one used.
    ports = {"/dev/ttyUSB7", transmitter.port_path()};
    start(SerialTiming{});
    pick_port(1);
    ASSERT_EQ(app->port_var.toStdString(), transmitter.port_path());
    const QString path = write_file("i6.bin", 50000);
    choose_file(path);
    EXPECT_EQ(app->entry_file->text(), path);
    // A value that the start of the update has to clear; with the bar still at 0 the check after
    // the click would prove nothing.
    app->progress->setValue(55);

    app->btn_flash->click();
    // Checked before the event loop has run again, so the end of the update cannot have enabled
    // the controls yet.
    EXPECT_TRUE(busy_set_disabled());
    EXPECT_EQ(app->progress->value(), 0);
    EXPECT_EQ(app->log_text->toPlainText(),
              header(path, 50000, "48.83", QString::fromStdString(transmitter.port_path())));
    app->btn_flash->click();  // disabled: starts no second update

    ASSERT_TRUE(wait_for_completion());
    // Exactly one box: a second update from the second click would have brought its own.
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{
                                 {BoxKind::information, "Успех", "Прошивка загружена. Пульт перезапущен."}}));
    // The controls are enabled before the box comes up, so they are not held back for as long as
    // the user leaves it open.
    EXPECT_EQ(dialogs.flash_enabled_at_box, std::vector<bool>{true});
    EXPECT_EQ(dialogs.last_parent, app->root);
    EXPECT_TRUE(busy_set_enabled());
    EXPECT_TRUE(app->log_text->toPlainText().contains(QStringLiteral("\nГотово. Пульт перезапущен.\n")));
    EXPECT_EQ(app->progress->value(), PROGRESS_BAR_MAXIMUM);
    EXPECT_EQ(app->label_progress->text(), QStringLiteral("Загрузка завершена."));

    // The bytes are read back from the file, so the flash is compared with what the window was
    // given to read.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const std::vector<std::uint8_t> flash = transmitter.flash();
    EXPECT_TRUE(std::equal(written.begin(), written.end(), flash.begin() + START_ADDRESS,
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    EXPECT_EQ(app->firmware_path, path);  // the choice stays for the next update
}

TEST_F(QuellanWindow, SilentTransmitterEndsInAnUploadErrorWithTheTimeout)
{
    VirtualTransmitter transmitter;
    transmitter.add_fault({Command::ping, 1, 1, Fault::silence});
    ports = {transmitter.port_path()};
    start();
    choose_file(write_file("i6.bin", MIN_FIRMWARE_SIZE));

    app->btn_flash->click();
    ASSERT_TRUE(wait_for_completion());
    // The box shows the bare reason under its own title, while the log line below puts "Ошибка: "
    // ahead of the same text.
    EXPECT_EQ(dialogs.boxes,
              (std::vector<RecordedBox>{{BoxKind::error, "Ошибка загрузки", "Таймаут чтения ответа"}}));
    EXPECT_EQ(dialogs.flash_enabled_at_box, std::vector<bool>{true});
    EXPECT_TRUE(app->log_text->toPlainText().endsWith(QStringLiteral("Ошибка: Таймаут чтения ответа\n")));
    EXPECT_TRUE(busy_set_enabled());
}

TEST_F(QuellanWindow, WithoutPortsTheListShowsThePlaceholderAndFlashAsksForAPort)
{
    start();
    // The placeholder is a row of the list but is not selected, which is why the index is -1 and
    // the chosen port stays empty.
    EXPECT_EQ(port_choices(), QStringList{PLACEHOLDER});
    EXPECT_EQ(app->combo_port->currentIndex(), -1);  // shows the empty choice
    EXPECT_TRUE(app->combo_port->placeholderText().isEmpty());
    EXPECT_TRUE(app->port_var.isEmpty());
    EXPECT_TRUE(app->firmware_path.isEmpty());

    app->btn_flash->click();  // neither file nor port: the file is asked for first
    EXPECT_EQ(dialogs.boxes, std::vector<RecordedBox>{NO_FILE_BOX});

    choose_file(write_file("i6.bin", MIN_FIRMWARE_SIZE));
    // Taken after the file was chosen and right before the press, so any difference afterwards
    // comes from the press.
    const WindowState before = seed_earlier_update();
    app->btn_flash->click();
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{NO_FILE_BOX, NO_PORT_BOX}));
    EXPECT_EQ(state(), before);
}

TEST_F(QuellanWindow, RefreshSelectsTheFirstPortEvenWhenTheEarlierChoiceIsStillListed)
{
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    start();
    EXPECT_EQ(app->port_var, QStringLiteral("/dev/ttyUSB0"));
    pick_port(1);
    EXPECT_EQ(app->port_var, QStringLiteral("/dev/ttyUSB1"));

    // The earlier choice is still there in row 1, yet the button goes to row 0. This differs from
    // the watcher's look(), which keeps the chosen port by its name.
    ports = {"/dev/ttyACM0", "/dev/ttyUSB1"};
    app->btn_refresh->click();
    EXPECT_EQ(port_choices(), (QStringList{"/dev/ttyACM0", "/dev/ttyUSB1"}));
    EXPECT_EQ(app->combo_port->currentIndex(), 0);
    EXPECT_EQ(app->port_var, QStringLiteral("/dev/ttyACM0"));
}

TEST_F(QuellanWindow, AfterThePortsVanishedThePlaceholderPickedIsRefused)
{
    ports = {"/dev/ttyUSB0"};
    start();
    ports.clear();
    app->btn_refresh->click();
    EXPECT_EQ(port_choices(), QStringList{PLACEHOLDER});
    // Refreshing to an empty list does not clear the choice. The list can no longer show it as a
    // selected row, so its name appears as the placeholder text of the combo box.
    EXPECT_EQ(app->port_var, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(app->combo_port->currentIndex(), -1);  // shows the port still chosen
    EXPECT_EQ(app->combo_port->placeholderText(), QStringLiteral("/dev/ttyUSB0"));

    pick_port(0);
    // The choice is now a text that is no port. The press has to recognise it and ask for a port
    // instead of trying to open a device of that name.
    EXPECT_EQ(app->port_var, PLACEHOLDER);
    choose_file(write_file("i6.bin", MIN_FIRMWARE_SIZE));
    const WindowState before = seed_earlier_update();
    app->btn_flash->click();
    EXPECT_EQ(dialogs.boxes, std::vector<RecordedBox>{NO_PORT_BOX});
    EXPECT_EQ(state(), before);
}

TEST_F(QuellanWindow, AfterThePortsVanishedTheOldPortIsUsedAndFailsToOpen)
{
    // A name in the test's own folder that is never created, so opening it fails on any machine.
    const QString gone = dir.filePath("ttyGONE0");
    ports = {gone.toStdString()};
    start();
    ports.clear();
    app->btn_refresh->click();
    // The largest accepted size, 59392 bytes or 58.00 KB, so the size is no reason to refuse and
    // the update gets as far as the port.
    const QString path = write_file("i6.bin", MAX_FIRMWARE_SIZE);
    choose_file(path);

    app->btn_flash->click();
    EXPECT_TRUE(busy_set_disabled());
    // The header is logged at the start, before the failure to open the port is reported.
    EXPECT_EQ(app->log_text->toPlainText(), header(path, MAX_FIRMWARE_SIZE, "58.00", gone));
    ASSERT_TRUE(wait_for_completion());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::error);
    EXPECT_EQ(dialogs.boxes[0].title, "Ошибка загрузки");
    // The reason comes from the system and varies, so it is enough that there is one.
    EXPECT_FALSE(dialogs.boxes[0].text.empty());
    EXPECT_TRUE(busy_set_enabled());
}

TEST_F(QuellanWindow, SizesAtTheLimitsAreAcceptedAndBeyondThemRefused)
{
    const QString absent_port = dir.filePath("ttyABSENT");
    ports = {absent_port.toStdString()};
    start();
    // A row has either a refusal or a text for the kilobytes. The limits are 36 × 1024 = 36864 and
    // 58 × 1024 = 59392; both are accepted, and one byte less or more is refused.
    const struct {
        std::size_t size;
        const char* refusal;  // nullptr: accepted
        const char* kilobytes;
    } cases[] = {
        {0, "Размер файла слишком мал (0 байт). Минимум 36 КБ.", nullptr},
        {36863, "Размер файла слишком мал (36863 байт). Минимум 36 КБ.", nullptr},
        {36864, nullptr, "36.00"},
        {59392, nullptr, "58.00"},
        {59393, "Размер файла слишком велик (59393 байт). Максимум 58 КБ — ограничение bootloader пульта.",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Boxes of the round before would end the wait for completion at once and spoil the exact
        // comparisons.
        dialogs.boxes.clear();
        dialogs.flash_enabled_at_box.clear();
        const QString path = write_file(QString("size_%1.bin").arg(c.size), c.size);
        // Spaces around a chosen path are not part of it.
        choose_file(" " + path + "\t");
        const WindowState before = seed_earlier_update();

        app->btn_flash->click();
        if (c.refusal) {
            // No waiting here: a refused size is reported within the click, and no update starts.
            EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{{BoxKind::error, "Ошибка", c.refusal}}));
            EXPECT_EQ(state(), before);
            continue;
        }
        EXPECT_TRUE(busy_set_disabled());
        EXPECT_EQ(app->progress->value(), 0);
        // The text left by seed_earlier_update() must be gone once an update has started.
        EXPECT_TRUE(app->label_progress->text().isEmpty());
        EXPECT_EQ(app->log_text->toPlainText(), header(path, c.size, c.kilobytes, absent_port));
        ASSERT_TRUE(wait_for_completion());
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        // The port does not exist, so an accepted file ends in an upload error. The title tells
        // that apart from a refused file, whose box says just "Ошибка".
        EXPECT_EQ(dialogs.boxes[0].title, "Ошибка загрузки");
        EXPECT_TRUE(busy_set_enabled());
    }
}

TEST_F(QuellanWindow, PathsThatAreNoRegularFileAskForAFile)
{
    ports = {dir.filePath("ttyABSENT").toStdString()};
    start();
    const QString target = write_file("target.bin", MIN_FIRMWARE_SIZE);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bin"));
    // A symbolic link may point to a name that does not exist, so creating it succeeds; following
    // it is what fails.
    ASSERT_TRUE(QFile::link(dir.filePath("missing.bin"), dir.filePath("dangling.bin")));
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("fifo.bin")).constData(), 0600), 0);

    // A FIFO is never opened, and named with what it is.
    const RecordedBox fifo_box{BoxKind::warning, "Файл не выбран",
                               "«" + dir.filePath("fifo.bin").toStdString()
                                   + "» — это именованный канал (FIFO), а не обычный файл.\n"
                                     "Выберите файл прошивки (.bin)."};
    // The rows share one window, and choosing a path replaces the one before, so no row depends on
    // an earlier one.
    for (const auto& [name, box] : {std::pair{"folder.bin", NO_FILE_BOX}, std::pair{"dangling.bin", NO_FILE_BOX},
                                     std::pair{"fifo.bin", fifo_box}, std::pair{"missing.bin", NO_FILE_BOX}}) {
        SCOPED_TRACE(name);
        dialogs.boxes.clear();
        choose_file(dir.filePath(name));
        EXPECT_EQ(app->entry_file->text(), dir.filePath(name));  // browsing does not check the file
        const WindowState before = seed_earlier_update();
        app->btn_flash->click();
        EXPECT_EQ(dialogs.boxes, std::vector<RecordedBox>{box});
        EXPECT_EQ(state(), before);
    }

    // A link to a regular file is that file.
    ASSERT_TRUE(QFile::link(target, dir.filePath("link.bin")));
    dialogs.boxes.clear();
    choose_file(dir.filePath("link.bin"));
    // The regular file behind the link is accepted, so the press starts an update, which then
    // fails at the port that does not exist.
    app->btn_flash->click();
    EXPECT_TRUE(busy_set_disabled());
    ASSERT_TRUE(wait_for_completion());
    EXPECT_EQ(dialogs.boxes[0].title, "Ошибка загрузки");
}

TEST_F(QuellanWindow, AFileThatCannotBeReadShowsTheSystemText)
{
    ports = {"/dev/ttyUSB0"};
    start();
    std::vector<QString> unreadable;
#ifdef __linux__
    // A regular file whose reading fails: address 0 of this process is not mapped.
    unreadable.push_back(QStringLiteral("/proc/self/mem"));
#endif
    if (geteuid() != 0) {  // the superuser reads files without permissions too
        const QString locked = write_file("locked.bin", MIN_FIRMWARE_SIZE);
        // An empty set of permissions takes the right to read away from the owner as well. The
        // file keeps an acceptable size, so reading is the step that fails.
        ASSERT_TRUE(QFile::setPermissions(locked, {}));
        unreadable.push_back(locked);
    }
    if (unreadable.empty())
        GTEST_SKIP() << "no file here that this user cannot read";

    for (const QString& path : unreadable) {
        SCOPED_TRACE(path.toStdString());
        dialogs.boxes.clear();
        choose_file(path);
        const WindowState before = seed_earlier_update();
        app->btn_flash->click();
        // The box is there right after the click, so the file is read before an update starts and
        // before the controls are disabled.
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::error);
        EXPECT_EQ(dialogs.boxes[0].title, "Ошибка");
        const std::string prefix = "Не удалось прочитать файл:\n";
        EXPECT_TRUE(dialogs.boxes[0].text.starts_with(prefix)) << dialogs.boxes[0].text;
        // The system's text follows the fixed beginning; its wording is not compared, just that it
        // is not empty.
        EXPECT_GT(dialogs.boxes[0].text.size(), prefix.size());
        EXPECT_EQ(state(), before);
    }
}

// A chosen file is described under its path: the image's size and CRC-32,
// or, in the error colour, the refusal a press would show in its box.
TEST_F(QuellanWindow, AChosenFileIsDescribedUnderItsPath)
{
    start();
    // Before any choice the line says so, in the same words as the title of the box that asks for
    // a file.
    EXPECT_EQ(app->label_fileinfo->full_text(), "Файл не выбран");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bin"));
    const QString zeros = dir.filePath("zeros.bin");
    firmware_tools::write_file(zeros, QByteArray(MIN_FIRMWARE_SIZE, '\0'));
    const QString notes = dir.filePath("notes.bin");
    // Of acceptable size but made of one printable letter, so the refusal rests on the content.
    firmware_tools::write_file(notes, QByteArray(MIN_FIRMWARE_SIZE, 'x'));
    // The same zero bytes as zeros.bin, wrapped as Intel HEX. Size and CRC must come out equal,
    // which shows that they describe the decoded image and not the file's text.
    const QString hex =
        firmware_tools::hex_by_objcopy(dir.path(), "zeros.hex", QByteArray(MIN_FIRMWARE_SIZE, '\0'), 0x08001800);
    const QString short_file = write_file("short.bin", MIN_FIRMWARE_SIZE - 1);

    const struct {
        QString path;
        QString line;
        bool refused;
    } cases[] = {
        // The CRC-32 register over 36,864 zero bytes, without the final inversion.
        {zeros, "Размер: 36864 Б   CRC: F99F2AB3", false},
        {hex, "Размер: 36864 Б   CRC: F99F2AB3   (образ из Intel HEX)", false},
        {short_file, "Размер файла слишком мал (36863 байт). Минимум 36 КБ.", true},
        {notes, notes + ": похоже на текст, а не на прошивку: в файле только печатные знаки и переводы строк. "
                        "Файл Intel HEX или S-record должен начинаться с целой записи своего формата.",
         true},
        {dir.filePath("folder.bin"), "Не удалось прочитать файл: Это каталог", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        choose_file(c.path);
        EXPECT_EQ(app->label_fileinfo->full_text(), c.line);
        // The colour has to follow both ways: the rows go from accepted to refused files, and the
        // drop at the end leads back to an accepted one.
        EXPECT_EQ(app->label_fileinfo->styleSheet().contains(QString::fromUtf8(ERROR_TEXT_COLOR.data())), c.refused);
    }
    EXPECT_TRUE(dialogs.boxes.empty()) << "choosing shows no box";

    // A dropped file is described in the same way as one chosen by the button, and it replaces the
    // refusal shown for the folder.
    EXPECT_TRUE(drop_urls(app->root, {QUrl::fromLocalFile(zeros)}));
    EXPECT_EQ(app->label_fileinfo->full_text(), "Размер: 36864 Б   CRC: F99F2AB3");
}

// A refusal longer than the window is wide ends in "…", shows whole in the
// tooltip and leaves the window's width alone.
TEST_F(QuellanWindow, ALongRefusalUnderThePathKeepsTheWindowsWidth)
{
    start();
    // The window has to be on the screen, since the text is shortened to the width that the layout
    // gives the label.
    app->root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->root));
    // A folder name of 120 letters makes the refusal, which starts with the file's path, far
    // longer than 520 pixels can show.
    const QString folder = dir.filePath(QString(120, u'd'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString boot =
        firmware_tools::hex_by_objcopy(folder, "boot.hex", firmware_tools::random_bytes(40000, 3), 0x1000);

    choose_file(boot);
    // Lets a pending layout change happen before the width is measured; otherwise a window about
    // to grow would still report 520.
    QCoreApplication::processEvents();
    EXPECT_EQ(app->root->width(), 520);
    EXPECT_TRUE(app->label_fileinfo->full_text().startsWith(boot + ": Intel HEX, строка 1"));
    EXPECT_EQ(app->label_fileinfo->toolTip(), app->label_fileinfo->full_text());
    EXPECT_TRUE(app->label_fileinfo->text().endsWith(u'…')) << app->label_fileinfo->text().toStdString();
    // The label's rectangle is translated into the window's coordinates, because its own position
    // counts from its parent.
    const QRect shown(app->label_fileinfo->mapTo(app->root, QPoint(0, 0)), app->label_fileinfo->size());
    EXPECT_TRUE(app->root->rect().contains(shown));
}

TEST_F(QuellanWindow, CancelledBrowseKeepsTheEarlierPath)
{
    start();
    const QString path = write_file("i6.bin", MIN_FIRMWARE_SIZE);
    choose_file(path);
    choose_file(QString());
    // Two calls show that the second dialog did come up, so the path was kept because of the empty
    // answer and not because the click was ignored.
    EXPECT_EQ(dialogs.file_dialog_calls, 2);
    EXPECT_EQ(dialogs.last_parent, app->root);
    EXPECT_EQ(app->firmware_path, path);
    EXPECT_EQ(app->entry_file->text(), path);
    EXPECT_TRUE(dialogs.boxes.empty());
}

#ifdef __linux__
// Presses flash with an address space only 64 MiB larger than what the
// process uses now, far less than the chosen file holds, so reading it
// whole fails. Exits 0 when the refusal names the file's size.
[[noreturn]] void press_flash_in_limited_memory(QPushButton* btn_flash, RecordingDialogs& dialogs,
                                                const RecordedBox& expected)
{
    // Status 2 says that the limit could not be set, 1 that the boxes were wrong and 0 that they
    // were as expected. _Exit ends the process without running destructors, so the limited memory
    // is not needed for taking the window down.
    if (!limit_address_space_to_current_plus(64u << 20))
        std::_Exit(2);
    btn_flash->click();
    if (dialogs.boxes == std::vector<RecordedBox>{expected})
        std::_Exit(0);
    std::fprintf(stderr, "boxes: %zu\n", dialogs.boxes.size());
    std::_Exit(1);
}

TEST_F(QuellanWindow, AFileOfGigabytesIsRefusedWithoutReadingItWhole)
{
    // 6,442,450,951 bytes, more than 32 bits can hold: a size cut to 32 bits would appear as
    // 2,147,483,655. The odd 7 shows that the exact number reaches the message.
    constexpr qint64 SIZE = (6LL << 30) + 7;
    ports = {"/dev/ttyUSB0"};
    start();
    const QString path = dir.filePath("huge.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(SIZE));  // sparse: no disk space is used
    file.close();
    choose_file(path);

    const RecordedBox expected{BoxKind::error, "Ошибка",
                               "Размер файла слишком велик (" + std::to_string(SIZE)
                                   + " байт). Максимум 58 КБ — ограничение bootloader пульта."};
    // The press happens in a child process, so the limit on the address space does not stay in
    // force for the tests that follow.
    EXPECT_EXIT(press_flash_in_limited_memory(app->btn_flash, dialogs, expected), ::testing::ExitedWithCode(0),
                "");
}
#endif

// Closing the window ends the process while the worker waits inside a read
// on a transmitter that stays silent.
TEST_F(QuellanWindow, ClosingTheWindowDuringAnUpdateEndsTheProcess)
{
    // In this style the child starts the test program anew and runs the test up to the statement,
    // instead of carrying on from a fork of a process that may have threads. The transmitter and
    // the window are made inside the statement and so live in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString path = write_file("i6.bin", MIN_FIRMWARE_SIZE);
    // The child exits with 1 if nothing happens on the line within 10 s or if a box is already up,
    // since the update would then not be waiting. The close is queued and takes place once run()
    // has the event loop going, and the process must end with 0 although the worker has not
    // finished.
    EXPECT_EXIT(
        {
            VirtualTransmitter transmitter;
            transmitter.add_fault({Command::ping, 1, 1, Fault::silence});
            ports = {transmitter.port_path()};
            start();
            choose_file(path);
            app->btn_flash->click();
            const bool pinged = transmitter.wait_for([](const auto& events) { return !events.empty(); }, 10s);
            if (!pinged || !dialogs.boxes.empty())
                std::_Exit(1);
            QTimer::singleShot(0, app->root, [&] { app->root->close(); });
            app->run();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(QuellanWindow, WindowHasTitleSizesAndSixCards)
{
    start();
    EXPECT_EQ(app->root->windowTitle(), QStringLiteral("Brenvik i6 — Загрузчик прошивки"));
    EXPECT_EQ(app->root->minimumSize(), QSize(520, 480));
    EXPECT_EQ(app->root->size(), QSize(520, 600));
    // The search is limited to direct children because QLabel is a QFrame too, and labels inside
    // the cards would be counted.
    EXPECT_EQ(app->root->findChildren<QFrame*>(Qt::FindDirectChildrenOnly).size(), 6);
    EXPECT_EQ(app->btn_flash->text(), QStringLiteral("Загрузить прошивку"));
    EXPECT_EQ(app->btn_browse->text(), QStringLiteral("Обзор…"));
    EXPECT_EQ(app->btn_refresh->text(), QStringLiteral("Обновить"));
    EXPECT_TRUE(app->entry_file->isReadOnly());
    EXPECT_FALSE(app->combo_port->isEditable());
}

// At the smallest size, 520 × 480, in Russian and in English, with a file
// described beside its caption: the five upper cards keep their natural
// heights, the log card takes the rest and still shows a whole line, and no
// label or button is cut.
TEST_F(QuellanWindow, AtTheMinimumSizeEveryCardAndTextIsWhole)
{
    for (const QString& catalogue : WINDOW_CATALOGUES) {
        SCOPED_TRACE(catalogue.toStdString());
        // Installed before start() so that the window is built with its texts, and in place until
        // the end of the round.
        const InstalledCatalogue installed(catalogue);
        ASSERT_TRUE(installed.loaded());
        start();
        // 1000 bytes are too few, so the line beside the caption holds a refusal, which takes more
        // room than a size and a CRC.
        choose_file(write_file("short.bin", 1000));
        ASSERT_TRUE(shrunk_to_minimum(app->root));
        EXPECT_EQ(app->root->size(), QSize(520, 480));

        const QList<QFrame*> cards = app->root->findChildren<QFrame*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(cards.size(), 6);
        int previous_bottom = 0;
        for (int i = 0; i < cards.size(); ++i) {
            SCOPED_TRACE(i);
            const QRect card = cards[i]->geometry();
            // The sixth card, the log, is left out because it takes whatever height remains.
            if (i < 5) {
                EXPECT_EQ(card.height(), cards[i]->sizeHint().height());
            }
            // Each card has to begin below the end of the one before, so no two overlap.
            EXPECT_GT(card.top(), previous_bottom);
            previous_bottom = card.bottom();
        }
        // QRect::bottom() is the last row inside the rectangle, hence the 1: the log card ends in
        // row 463, and 463 + 1 + 16 = 480.
        EXPECT_EQ(previous_bottom + 1 + 16, 480) << "the 16 px below the log card";
        EXPECT_GE(app->log_text->viewport()->height(), app->log_text->fontMetrics().lineSpacing());
        EXPECT_EQ(cut_off_texts(app->root), QStringList());
        // The window goes before the catalogue is removed at the end of the round, and before the
        // next start() would build a second one beside it.
        app.reset();
    }
}

TEST_F(QuellanWindow, ThePortListFollowsThePortsAndKeepsTheChosenPortByName)
{
    start();
    // The steps build on one another: each begins with the port chosen at the end of the one
    // before. When the last port goes, "ttyACM0" stays chosen without a row, which is why it is
    // found again in row 1 when it returns behind "ttyS4".
    const struct {
        const char* what;
        std::vector<std::string> ports;
        QStringList choices;
        int shown;  // current index
        QString chosen;
    } steps[] = {
        {"a port appears while none is chosen", {"ttyUSB1"}, {"ttyUSB1"}, 0, "ttyUSB1"},
        {"another comes ahead of it", {"ttyACM0", "ttyUSB1"}, {"ttyACM0", "ttyUSB1"}, 1, "ttyUSB1"},
        {"and goes again", {"ttyUSB1"}, {"ttyUSB1"}, 0, "ttyUSB1"},
        {"the chosen port goes, another is there", {"ttyACM0"}, {"ttyACM0"}, 0, "ttyACM0"},
        {"the last port goes", {}, {PLACEHOLDER}, -1, "ttyACM0"},
        {"the chosen port comes back behind another", {"ttyS4", "ttyACM0"}, {"ttyS4", "ttyACM0"}, 1, "ttyACM0"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ports = step.ports;
        // Asks for the ports right away, so the test does not depend on when the watcher would
        // look by itself.
        app->device_watcher->look();
        EXPECT_EQ(port_choices(), step.choices);
        EXPECT_EQ(app->combo_port->currentIndex(), step.shown);
        EXPECT_EQ(app->port_var, step.chosen);
    }

    // Row 0 is "ttyS4", while the name kept so far is "ttyACM0". The next look must keep the new
    // pick and not go back.
    pick_port(0);  // a pick stays while the ports stay as they are
    app->device_watcher->look();
    EXPECT_EQ(app->port_var, "ttyS4");
}

TEST_F(QuellanWindow, ThePortListHoldsStillDuringAnUpdateAndWhileABoxIsOpen)
{
    VirtualTransmitter transmitter;
    const std::string port = transmitter.port_path();
    ports = {port};
    start();
    std::vector<int> ports_at_box;
    // Runs while a box is up: a second port appears and a look is asked for. The count noted is 1
    // if the list held still and 2 if it took the new port in.
    dialogs.at_box = [&] {
        ports = {port, "ttyUSB9"};
        app->device_watcher->look();
        ports_at_box.push_back(app->combo_port->count());
    };
    app->btn_flash->click();  // no file: a warning box
    EXPECT_EQ(ports_at_box, std::vector<int>{1});

    // Back to one port, so that the change made during the update is a new one; the recorded
    // warning is cleared because the wait for completion would otherwise end at once.
    ports = {port};
    dialogs.boxes.clear();
    choose_file(write_file("i6.bin", MIN_FIRMWARE_SIZE));
    app->btn_flash->click();
    ASSERT_TRUE(busy_set_disabled());
    ports = {port, "ttyUSB9"};
    app->device_watcher->look();
    EXPECT_EQ(app->combo_port->count(), 1) << "no look during the update";
    ASSERT_TRUE(wait_for_completion());
    EXPECT_EQ(dialogs.boxes.front().title, "Успех");
    // The second entry comes from the success box: by then the controls are enabled again, but the
    // list must still hold still.
    EXPECT_EQ(ports_at_box, std::vector<int>({1, 1}));
    // With the update over and no box open, the same look takes the new port in and keeps the
    // chosen one.
    app->device_watcher->look();
    EXPECT_EQ(port_choices(), QStringList({QString::fromStdString(port), "ttyUSB9"}));
    EXPECT_EQ(app->port_var, QString::fromStdString(port));
}

TEST_F(QuellanWindow, ADroppedFileIsChosenAsByBrowseAndOtherDropsChangeNothing)
{
    // The port does not exist. An update can start with it, which is needed for the drop during an
    // update, and ends soon without a transmitter.
    ports = {dir.filePath("ttyGONE0").toStdString()};
    start();
    const QString first = write_file("first.bin", MIN_FIRMWARE_SIZE);
    const QString second = write_file("second.bin", MIN_FIRMWARE_SIZE);
    const struct {
        const char* what;
        QList<QUrl> urls;
    } refused[] = {
        {"two files", {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}},
        {"a folder", {QUrl::fromLocalFile(dir.path())}},
        {"no local file", {QUrl(QStringLiteral("https://example.org/i6.bin"))}},
    };
    // The refusals come while no file is chosen, so even a path taken over for a moment and left
    // there would be seen.
    for (const auto& drop : refused) {
        EXPECT_FALSE(drop_urls(app->root, drop.urls)) << drop.what;
        EXPECT_TRUE(app->firmware_path.isEmpty()) << drop.what;
        EXPECT_TRUE(app->entry_file->text().isEmpty()) << drop.what;
    }

    // On the log panel too, which would otherwise take the file's address as text.
    EXPECT_TRUE(drop_urls(app->log_text->viewport(), {QUrl::fromLocalFile(first)}));
    EXPECT_EQ(app->firmware_path, first);
    EXPECT_EQ(app->entry_file->text(), first);
    EXPECT_TRUE(app->log_text->toPlainText().isEmpty());

    app->btn_flash->click();  // the port is gone: the update fails, but runs first
    ASSERT_TRUE(busy_set_disabled());
    EXPECT_FALSE(drop_urls(app->root, {QUrl::fromLocalFile(second)})) << "refused during the update";
    EXPECT_EQ(app->firmware_path, first);
    ASSERT_TRUE(wait_for_completion());
    // The same drop that was refused a moment ago is accepted once the update is over, so the
    // refusal was tied to the update and not to the file.
    EXPECT_TRUE(drop_urls(app->root, {QUrl::fromLocalFile(second)}));
    EXPECT_EQ(app->firmware_path, second);
}

TEST_F(QuellanWindow, AnUpdateFromAHexFileWritesTheImageObjcopyMakes)
{
    VirtualTransmitter transmitter;
    ports = {transmitter.port_path()};
    start();
    const QString hex =
        firmware_tools::hex_by_objcopy(dir.path(), "i6.hex", firmware_tools::random_bytes(40000, 9), 0x08001800);
    // The expected bytes come from the HEX file by way of the test tools and not from the window,
    // so a mistake in the window's own decoding cannot hide.
    const QByteArray expected = firmware_tools::image_of_hex(hex);
    choose_file(hex);

    app->btn_flash->click();
    // The size is that of the decoded image, 40000 / 1024 = 39.06 KB; the HEX text itself is more
    // than twice as long, since it spells a byte with two digits.
    EXPECT_EQ(app->log_text->toPlainText(),
              "Файл: " + hex + " (Intel HEX)\nРазмер: 40000 байт (39.06 КБ)\nПорт: "
                  + QString::fromStdString(transmitter.port_path()) + "\n");
    ASSERT_TRUE(wait_for_completion());
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{
                                 {BoxKind::information, "Успех", "Прошивка загружена. Пульт перезапущен."}}));
    const std::vector<std::uint8_t> flash = transmitter.flash();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin() + START_ADDRESS,
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));

    dialogs.boxes.clear();
    // The same bytes as before, placed at 0x1000. Just the address differs, so the address is the
    // reason for the refusal.
    const QString boot =
        firmware_tools::hex_by_objcopy(dir.path(), "boot.hex", firmware_tools::random_bytes(40000, 9), 0x1000);
    choose_file(boot);
    app->btn_flash->click();
    // Refused within the click, so no wait is needed. The message names the first address outside
    // the area, 0x1000, which lies below the lowest allowed 0x1800.
    EXPECT_EQ(dialogs.boxes, (std::vector<RecordedBox>{
                                 {BoxKind::error, "Файл не подходит",
                                  boot.toStdString()
                                      + ": Intel HEX, строка 1: данные вне области прошивки пульта: 0x1000 (ожидалось "
                                        "0x1800..0xffff или 0x08001800..0x0800ffff)."}}));
}

}  // namespace

namespace {

// A whole update by the keyboard alone: Tab to «Обзор…» and Return (the
// dialog answers), Tab into the log panel and out of it again to the flash
// button, Enter.
TEST_F(QuellanWindow, AWholeUpdateByTheKeyboardAlone)
{
    VirtualTransmitter transmitter;
    ports = {transmitter.port_path()};
    start();
    // Key presses and Tab go by the focus, which a window has to be active to hold.
    ASSERT_TRUE(show_active(app->root));
    const QString path = write_file("i6.bin", 40000);
    // Set by hand instead of through choose_file(), which would click the button with the mouse's
    // path and leave the keyboard untested.
    dialogs.file_answer = path.toStdString();

    ASSERT_TRUE(tab_to(app->btn_browse));
    QTest::keyClick(app->btn_browse, Qt::Key_Return);
    EXPECT_EQ(app->entry_file->text(), path);
    ASSERT_TRUE(tab_to(app->log_text));
    // A text panel may keep Tab for itself and insert it. The focus has to move on, or a user
    // without a mouse would be caught in the log.
    ASSERT_TRUE(tab_to(app->btn_flash)) << "Tab leaves the log panel";
    EXPECT_EQ(app->log_text->toPlainText(), QString()) << "and types nothing into it";
    // Enter on the keypad is a key of its own, different from the Return used above, and it has to
    // press the focused button as well.
    QTest::keyClick(app->btn_flash, Qt::Key_Enter);
    ASSERT_TRUE(wait_for_completion());

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes.front().title, "Успех");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const auto flash = transmitter.flash();
    // The offset 0x1800 in flash corresponds to the address 0x08001800 that the HEX files of the
    // other tests use.
    EXPECT_TRUE(std::equal(written.begin(), written.end(), flash.begin() + 0x1800,
                           [](char sent, std::uint8_t kept) { return static_cast<std::uint8_t>(sent) == kept; }));
}

}  // namespace
