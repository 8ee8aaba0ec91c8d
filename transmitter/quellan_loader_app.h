#pragma once

// The window of Quellan_Loader: choose a firmware file and a serial port,
// check the file's size, and write it to the i6 transmitter on a worker
// thread while the log, the progress and the result are shown.

#include "device_watcher.h"
#include <QtGlobal>
#include "flash_request.h"
#include "loader_window.h"
#include "port_lister.h"
#include "serial_flasher.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ElidedLabel;
class QComboBox;
class QLineEdit;
class QPushButton;

// Translated in the context "QuellanLoaderApp" as they are shown.
inline constexpr const char* APP_TITLE = QT_TRANSLATE_NOOP("QuellanLoaderApp", "Brenvik i6 — Загрузчик прошивки");
inline constexpr const char* APP_SUBTITLE =
    QT_TRANSLATE_NOOP("QuellanLoaderApp", "Включите пульт в режим прошивки и выберите файл .bin");

// The port list's only choice when no port is found. No port name begins
// with an em dash, which is how the flash check recognises it.
inline constexpr const char* NO_PORTS_PLACEHOLDER = QT_TRANSLATE_NOOP("QuellanLoaderApp", "— порты не найдены —");


class QuellanLoaderApp : public LoaderWindow {
public:
    // Builds the window, lists the ports and starts the report poll. Each
    // update's worker gets `timing`; `dialogs` must outlive the window.
    explicit QuellanLoaderApp(Dialogs& dialogs, PortLister list_ports = list_serial_ports,
                              SerialTiming timing = {});

    // Enables the buttons of the busy set, then the port list.
    void restore_busy_set() override;

protected:
    void _build_ui();
    void _refresh_ports();
    // The port list after the system's ports changed: the chosen port stays
    // chosen while it is there; otherwise it is a refresh.
    void _follow_ports();
    void _on_browse();
    // A file chosen by the dialog or dropped on the window: the path and,
    // below it, the image's size and CRC-32 or why a press would refuse it.
    void _choose_file(const QString& path);
    void _show_file_info(const CheckedFirmware& firmware);
    void _on_flash();
    // No update running and no box or file dialog open: the window may
    // follow the hardware and take a dropped file.
    bool _idle() const;

    QString firmware_path;  // shown by entry_file; set by a browse or a drop
    QString port_var;       // the chosen port, or the placeholder when the user picked it

    QLineEdit* entry_file = nullptr;
    QPushButton* btn_browse = nullptr;
    ElidedLabel* label_fileinfo = nullptr;
    QComboBox* combo_port = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_flash = nullptr;

    // Keeps the port list in step with the system's ports.
    std::unique_ptr<DeviceWatcher> device_watcher;

private:
    void set_busy_set_enabled(bool enabled);
    void show_refusal(const Refusal& refusal);

    PortLister list_ports_;
    std::vector<std::string> _ports;  // the names of the last listing, in list order
    SerialTiming timing_;
};
