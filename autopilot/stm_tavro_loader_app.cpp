/*
 * Builds the loader window from cards, keeps the firmware and board lists in step with their
 * widgets, and hands a checked image to flash_worker on a detached thread. The file card's state
 * lives in _file_card and is copied from there into the widgets; the boards live in _devices,
 * whose indexes match the rows of combo_dev. A press of the flash button passes four refusals in
 * turn (no file, no board, unfit file, wrong board mode) before the controls go off and the worker
 * starts. The disabled flash button also marks a running update, which holds back the device
 * watcher and dropped files.
 */
#include "stm_tavro_loader_app.h"
#include "user_text.h"

#include <QCoreApplication>

#include "file_drops.h"
#include "flash_request.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// A text of this window, marked for translation where it is defined.
QString translated(const char* text)
{
    // The context must equal the one in the QT_TRANSLATE_NOOP marks; with another, the lookup
    // finds nothing and the source text is shown.
    return QCoreApplication::translate("STMTavroLoaderApp", text);
}

// Evaluated as an argument of the base constructor, before the window's own members exist, so it
// must not depend on the window.
WindowSetup window_setup()
{
    return {translated(APP_TITLE).toStdString(), {760, 560}, {760, 640}, AUTOPILOT_ICON_CANDIDATES};
}

// Gives the watcher's two list hooks the same form. Only paths are passed on, so a board that
// changes its mode or label at an unchanged path does not show up as a difference.
std::vector<std::string> device_paths(const std::vector<DeviceRecord>& devices)
{
    std::vector<std::string> paths;
    for (const DeviceRecord& device : devices)
        paths.push_back(device.path);
    return paths;
}

// The board at `shown`'s path as it enumerates now: it may have been
// switched on again in another mode since the list was made. A board gone
// from the list stays as shown; opening it will fail.
DeviceRecord as_attached_now(const DeviceRecord& shown)
{
    for (DeviceRecord& board : list_hid_devices())
        if (board.path == shown.path)
            return board;
    return shown;
}

}  // namespace

STMTavroLoaderApp::STMTavroLoaderApp(Dialogs& dialogs, HidTiming timing)
    : LoaderWindow(window_setup(), BOARD_SUCCESS_TEXTS, dialogs), timing_(timing)
{
    // The order matters: the refreshes write into widgets that _build_ui creates, and _devices is
    // filled before the watcher can ask for the shown list.
    _build_ui();
    _fit_minimum_height_to_cards();
    _refresh_firmware_files();
    _refresh_devices();
    _poll_queues();
    device_watcher = std::make_unique<DeviceWatcher>(DeviceWatcher::Hooks{
        .list_attached = [] { return device_paths(list_hid_devices()); },
        .list_shown = [this] { return device_paths(_devices); },
        .may_look = [this] { return _idle(); },
        .follow = [this] { _follow_devices(); },
    });
    // A dropped file takes the same way as one from the dialog, and is held to the same idle
    // condition as the watcher.
    accept_file_drops(root, [this] { return _idle(); }, [this](const QString& path) { _choose_file(path); });
}

bool STMTavroLoaderApp::_idle() const
{
    // The flash button's enabled state serves as the running flag: _disable_busy_set clears it and
    // restore_busy_set sets it. Disabling the button for any other reason would also stop the
    // board list from following the hardware and refuse dropped files.
    return btn_flash->isEnabled() && !dialogs.is_open();
}

void STMTavroLoaderApp::_build_ui()
{
    _add_header_card(translated(APP_SUBTITLE).toStdString());
    _add_firmware_file_card();
    _add_board_card();
    _add_progress_card(600);
    _add_log_card();
}

void STMTavroLoaderApp::_add_firmware_file_card()
{
    QFrame* card = _frame(root);
    QVBoxLayout* lines = card_layout(card);
    lines->addWidget(make_caption_label(QCoreApplication::translate("STMTavroLoaderApp", "Файл прошивки")));

    lines->addSpacing(4);
    auto* list_row = new QHBoxLayout;
    combo_fw = make_drop_down();
    btn_fw_refresh = make_secondary_button(QCoreApplication::translate("STMTavroLoaderApp", "Обновить список"));
    list_row->addWidget(make_dim_label(QCoreApplication::translate("STMTavroLoaderApp", "Файлы в папке:")));
    list_row->addSpacing(8);
    list_row->addWidget(combo_fw, 1);
    list_row->addSpacing(8);
    list_row->addWidget(btn_fw_refresh);
    lines->addLayout(list_row);

    lines->addSpacing(8);
    const PathRow path_row = make_path_row();
    entry_file = path_row.entry_file;
    btn_browse = path_row.btn_browse;
    lines->addLayout(path_row.row);

    lines->addSpacing(6);
    label_fileinfo = make_dim_label();
    lines->addWidget(label_fileinfo);
    _place_card(card, MIDDLE_CARD);

    // `activated` comes from user picks only, never from positions set here.
    QObject::connect(combo_fw, &QComboBox::activated, root, [this](int index) { _on_firmware_choice(index); });
    QObject::connect(btn_fw_refresh, &QPushButton::clicked, root, [this] { _refresh_firmware_files(); });
    QObject::connect(btn_browse, &QPushButton::clicked, root, [this] { _on_browse(); });
}

void STMTavroLoaderApp::_add_board_card()
{
    QFrame* card = _frame(root);
    QVBoxLayout* lines = card_layout(card);
    lines->addWidget(make_caption_label(QCoreApplication::translate("STMTavroLoaderApp", "Плата")));

    lines->addSpacing(4);
    auto* board_row = new QHBoxLayout;
    combo_dev = make_drop_down(36);
    btn_refresh = make_secondary_button(QCoreApplication::translate("STMTavroLoaderApp", "Обновить"));
    btn_flash = make_flash_button(QCoreApplication::translate("STMTavroLoaderApp", "Загрузить прошивку"), {20, 6});
    board_row->addWidget(combo_dev, 1);
    board_row->addSpacing(8);
    board_row->addWidget(btn_refresh);
    board_row->addSpacing(24);
    board_row->addWidget(btn_flash);
    lines->addLayout(board_row);

    lines->addSpacing(8);
    auto* options_row = new QHBoxLayout;
    check_verbose_log = make_check_box(QCoreApplication::translate("STMTavroLoaderApp", "Подробный журнал"));
    check_show_device_id = make_check_box(QCoreApplication::translate("STMTavroLoaderApp", "Показывать ID устройства"));
    options_row->addWidget(check_verbose_log);
    options_row->addSpacing(16);
    options_row->addWidget(check_show_device_id);
    options_row->addStretch(1);
    lines->addLayout(options_row);
    _place_card(card, MIDDLE_CARD);

    // Only the row number is kept. A refresh does not reset it, so it can be stale;
    // _chosen_device_position checks it before use.
    QObject::connect(combo_dev, &QComboBox::activated, root, [this](int index) { _last_device_pick = index; });
    QObject::connect(btn_refresh, &QPushButton::clicked, root, [this] { _refresh_devices(); });
    QObject::connect(btn_flash, &QPushButton::clicked, root, [this] { _on_flash(); });
    // The option changes the text of every row, so the list is rebuilt. That also enumerates the
    // boards again and puts the selection back on the first row.
    QObject::connect(check_show_device_id, &QCheckBox::toggled, root, [this] { _refresh_devices(); });
}

void STMTavroLoaderApp::_refresh_devices()
{
    // _devices and the rows are rebuilt together and in the same order; a row number is valid as
    // an index into _devices only because of this.
    _devices = list_hid_devices();
    const bool show_device_id = check_show_device_id->isChecked();
    QStringList choices;
    for (const DeviceRecord& device : _devices)
        choices.append(board_choice_text(device, show_device_id));
    combo_dev->clear();
    if (choices.isEmpty()) {
        // The placeholder is a row without a record: combo_dev then has one row while _devices is
        // empty. Code that turns a row into a board must therefore compare it with
        // _devices.size().
        combo_dev->addItem(translated(NO_DEVICE_FOUND));
        combo_dev->setCurrentIndex(-1);
    } else {
        combo_dev->addItems(choices);
        combo_dev->setCurrentIndex(0);
    }
}

void STMTavroLoaderApp::_follow_devices()
{
    // Has to be read before the refresh, which replaces _devices and moves the selection to the
    // first row.
    const int position = _chosen_device_position();
    const bool had_choice = position >= 0 && position < static_cast<int>(_devices.size());
    // A copy of the path, since the record it comes from is gone after the refresh.
    const std::string chosen_path = had_choice ? _devices[static_cast<std::size_t>(position)].path : std::string();
    _refresh_devices();
    if (!had_choice)
        return;
    // By path, never by position: boards that come and go ahead of the
    // chosen one must not move the choice onto another board.
    const auto kept = std::find_if(_devices.begin(), _devices.end(),
                                   [&](const DeviceRecord& device) { return device.path == chosen_path; });
    // The chosen board was unplugged: the refresh's own selection stands, which is the first
    // remaining board or nothing.
    if (kept == _devices.end())
        return;
    // With boards A and B and B chosen (position 1), unplugging A leaves B at 0, and both the pick
    // and the selection become 0. The pick is set by hand because setCurrentIndex does not emit
    // `activated`.
    _last_device_pick = static_cast<int>(kept - _devices.begin());
    combo_dev->setCurrentIndex(_last_device_pick);
}

// Boards with the same choice text are told apart only by the user's pick,
// so the picked position wins while its choice still reads as the shown one.
int STMTavroLoaderApp::_chosen_device_position() const
{
    const QString shown = combo_dev->currentText();
    // A pick of 2 in a list that has shrunk to two rows fails the range check, and one whose row
    // now reads differently fails the text check; both fall through to the search by text.
    if (_last_device_pick >= 0 && _last_device_pick < combo_dev->count()
        && combo_dev->itemText(_last_device_pick) == shown)
        return _last_device_pick;
    // Finds the first row with exactly this text, or gives -1.
    return combo_dev->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void STMTavroLoaderApp::_refresh_firmware_files()
{
    _file_card.refresh(QDir::currentPath(), QString::fromStdString(_get_base_dir()));
    _show_file_choices();
    _show_chosen_file();
}

void STMTavroLoaderApp::_on_firmware_choice(int picked_position)
{
    // The drop-down already stands on the picked row, so only the path and the file info are shown
    // anew.
    _file_card.pick(picked_position);
    _show_chosen_file();
}

void STMTavroLoaderApp::_on_browse()
{
    const QString chosen = QString::fromStdString(dialogs.ask_firmware_file(root));
    if (!chosen.isEmpty())  // a cancel leaves the lists, even a picked placeholder, as shown
        _choose_file(chosen);
}

void STMTavroLoaderApp::_choose_file(const QString& path)
{
    // The chosen file's folder becomes the first search folder, so a ".bin"
    // choice is listed and selected by the refresh that follows the choice.
    _file_card.take_browsed(path, QDir::currentPath(), QString::fromStdString(_get_base_dir()));
    _show_file_choices();
    _show_chosen_file();
}

void STMTavroLoaderApp::_show_file_choices()
{
    combo_fw->clear();
    combo_fw->addItems(_file_card.choices);
    // Set last, because clearing and filling the list move the selection. It does not trigger
    // _on_firmware_choice.
    combo_fw->setCurrentIndex(_file_card.position);
}

void STMTavroLoaderApp::_show_chosen_file()
{
    entry_file->setText(_file_card.firmware_path);
    label_fileinfo->setText(_file_card.file_info.text);
    // The colour is set on every call, so the normal one returns once a problem is gone.
    set_label_color(label_fileinfo, _file_card.file_info.is_problem ? ERROR_TEXT_COLOR : color("fg_dim"));
}

void STMTavroLoaderApp::_on_flash()
{
    // Every refusal below returns before a control is disabled or the log is cleared, so the
    // window stays as it was.
    const QString path = _file_card.firmware_path.trimmed();
    if (const std::optional<Refusal> refusal = refuse_unchosen_file(path)) {
        _show_refusal(*refusal);
        return;
    }

    const int position = _chosen_device_position();
    // Covers both -1 and a picked placeholder: its position 0 is not below a size of 0.
    if (position < 0 || position >= static_cast<int>(_devices.size())) {
        dialogs.show_box(BoxKind::warning, root, user_text("STMTavroLoaderApp", "Устройство не выбрано"),
                         user_text("STMTavroLoaderApp", "Подключите автопилот в режиме обновления и нажмите «Обновить»."));
        return;
    }
    // Refers into _devices, so it must not be used after anything that refreshes the list.
    const DeviceRecord& shown = _devices[static_cast<std::size_t>(position)];

    // Read at the press, not when the file was chosen, so a file rebuilt in between is written in
    // its new form.
    CheckedFirmware firmware = read_board_firmware(path);
    if (firmware.refusal) {
        _show_refusal(*firmware.refusal);
        return;
    }
    const DeviceRecord board = as_attached_now(shown);
    if (const std::optional<Refusal> refusal = refuse_board_not_in_bootloader(board)) {
        _show_refusal(*refusal);
        return;
    }

    // The controls go off before the worker starts; otherwise a second press could start another
    // worker on the same queues.
    _disable_busy_set();
    progress->setValue(0);
    label_progress->clear();
    log_text->clear();
    const bool verbose = check_verbose_log->isChecked();
    // Must come before the start below, which moves the image out of `firmware`.
    _log(board_header_lines(firmware, path, combo_dev->currentText().trimmed().toStdString(), verbose));
    // The worker gets its own shares of the queues and a copy of the path. The window keeps no
    // hold on the stop flag, so it cannot stop an update once started, and the default look
    // accepts any attached board with the right ids.
    start_detached_worker(flash_worker, std::move(firmware.image), board.path, queues.log_queue,
                          queues.progress_queue, queues.done_queue, verbose, timing_, BootloaderLook{}, StopFlag{},
                          SchedulingNotice{});
}

void STMTavroLoaderApp::_show_refusal(const Refusal& refusal)
{
    dialogs.show_box(refusal.kind, root, refusal.title, refusal.text);
}

std::array<QWidget*, 6> STMTavroLoaderApp::_busy_set() const
{
    // Disabling and restoring use this one list, so a control added here is treated alike both
    // ways. The check boxes are left out; the verbose setting is read once before the start, so
    // changing it does not affect a running update.
    return {btn_flash, btn_browse, btn_fw_refresh, btn_refresh, combo_dev, combo_fw};
}

void STMTavroLoaderApp::_disable_busy_set()
{
    for (QWidget* control : _busy_set())
        control->setEnabled(false);
}

// Enabling the flash button also makes _idle() true again once no dialog is open, so the watcher
// and file drops resume with it.
void STMTavroLoaderApp::restore_busy_set()
{
    for (QWidget* control : _busy_set())
        control->setEnabled(true);
}
