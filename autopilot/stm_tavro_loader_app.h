#pragma once

// The autopilot loader's window: the firmware file card, the board list with
// its options, and the flash button that checks the inputs and starts the
// HID update worker.

#include "device_watcher.h"
#include <QtGlobal>
#include "firmware_files.h"
#include "firmware_read.h"
#include "hid_flasher.h"
#include "loader_window.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Translated in the context "STMTavroLoaderApp" as they are shown.
inline constexpr const char* APP_TITLE = QT_TRANSLATE_NOOP("STMTavroLoaderApp", "Tavro Autopilot — Загрузчик ПО автопилота");
inline constexpr const char* APP_SUBTITLE = QT_TRANSLATE_NOOP(
    "STMTavroLoaderApp", "Запустите автопилот в режиме обновления (удерживайте кнопку при включении), выберите файл .bin");
inline constexpr const char* NO_DEVICE_FOUND = QT_TRANSLATE_NOOP("STMTavroLoaderApp", "— устройство не найдено —");

class STMTavroLoaderApp : public LoaderWindow {
public:
    // `timing` paces every update this window starts; the default is the
    // board's real pacing.
    explicit STMTavroLoaderApp(Dialogs& dialogs, HidTiming timing = {});

    void restore_busy_set() override;

    // Firmware file card.
    QComboBox* combo_fw = nullptr;
    QPushButton* btn_fw_refresh = nullptr;
    QLineEdit* entry_file = nullptr;
    QPushButton* btn_browse = nullptr;
    QLabel* label_fileinfo = nullptr;
    // Board card.
    QComboBox* combo_dev = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_flash = nullptr;
    QCheckBox* check_verbose_log = nullptr;
    QCheckBox* check_show_device_id = nullptr;

    using LoaderWindow::label_progress;
    using LoaderWindow::log_text;
    using LoaderWindow::progress;

    // Keeps the board list in step with the attached boards.
    std::unique_ptr<DeviceWatcher> device_watcher;

private:
    void _build_ui();
    void _add_firmware_file_card();
    void _add_board_card();

    void _refresh_devices();
    // The board list after the attached boards changed: the chosen board
    // stays chosen wherever it now stands; without one it is a refresh.
    void _follow_devices();
    // Index into _devices of the board the flash would use; -1 for none.
    int _chosen_device_position() const;

    void _refresh_firmware_files();
    void _on_firmware_choice(int picked_position);
    void _on_browse();
    // A file chosen by the dialog or dropped on the window.
    void _choose_file(const QString& path);
    // Show the file card state in its widgets.
    void _show_file_choices();
    void _show_chosen_file();

    void _on_flash();
    // No update running and no box or file dialog open: the window may
    // follow the hardware and take a dropped file.
    bool _idle() const;
    // In the order they are disabled and restored: the four buttons, then
    // the two drop-downs.
    std::array<QWidget*, 6> _busy_set() const;
    void _disable_busy_set();
    void _show_refusal(const Refusal& refusal);

    const HidTiming timing_;
    FirmwareFileCard _file_card;  // firmware_path, _fw_files, choices, file_info_var
    std::vector<DeviceRecord> _devices;
    // Position of the user's last pick from the board list, moved along with
    // its board when the list follows the hardware; -1 before any.
    int _last_device_pick = -1;
};
