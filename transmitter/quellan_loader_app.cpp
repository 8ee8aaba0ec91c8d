/*
 * Runs the loader's window, where a chosen file and port become one detached worker that writes
 * the image and reports through the window's queues. The port names come from the lister into
 * _ports and the drop-down, while port_var holds the choice a press will use. A DeviceWatcher gets
 * _idle() and _follow_ports() as hooks to keep that list current. The controls are disabled before
 * the worker starts and stay so until restore_busy_set() is called.
 */
#include "quellan_loader_app.h"
#include "user_text.h"

#include <QCoreApplication>

#include "elided_label.h"
#include "file_drops.h"
#include "crc32.h"
#include "file_summary.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A text of this window, marked for translation where it is defined.
QString translated(const char* text)
{
    // The context must be the one the texts were marked with; for a text it does not find there,
    // Qt returns the source text unchanged.
    return QCoreApplication::translate("QuellanLoaderApp", text);
}

WindowSetup window_setup()
{
    return {translated(APP_TITLE).toStdString(), {520, 480}, {520, 600}, TRANSMITTER_ICON_CANDIDATES};
}

}  // namespace

QuellanLoaderApp::QuellanLoaderApp(Dialogs& dialogs, PortLister list_ports, SerialTiming timing)
    : LoaderWindow(window_setup(), QUELLAN_SUCCESS, dialogs),
      list_ports_(std::move(list_ports)),
      timing_(timing)
{
    // The widgets must exist before the steps below use them. The first refresh also comes before
    // the watcher is made, so that _ports already holds a listing when the watcher asks what is
    // shown.
    _build_ui();
    _fit_minimum_height_to_cards();
    _refresh_ports();
    _poll_queues();
    device_watcher = std::make_unique<DeviceWatcher>(DeviceWatcher::Hooks{
        .list_attached = list_ports_,
        .list_shown = [this] { return _ports; },
        .may_look = [this] { return _idle(); },
        .follow = [this] { _follow_ports(); },
    });
    accept_file_drops(root, [this] { return _idle(); }, [this](const QString& path) { _choose_file(path); });
}

bool QuellanLoaderApp::_idle() const
{
    // The flash button doubles as the busy flag: set_busy_set_enabled() turns it off for an
    // update, so no separate state has to be kept in step.
    return btn_flash->isEnabled() && !dialogs.is_open();
}

void QuellanLoaderApp::_build_ui()
{
    _add_header_card(translated(APP_SUBTITLE).toStdString());

    // The chosen file's description shares the caption's line, so the
    // window keeps its smallest height of 480 px.
    QFrame* file_card = _frame(root);
    auto* caption_row = new QHBoxLayout;
    caption_row->addWidget(make_caption_label(QCoreApplication::translate("QuellanLoaderApp", "Файл прошивки")));
    caption_row->addSpacing(12);
    label_fileinfo = make_info_label(QCoreApplication::translate("QuellanLoaderApp", "Файл не выбран"));
    caption_row->addWidget(label_fileinfo, 1, Qt::AlignBottom);
    card_layout(file_card)->addLayout(caption_row);
    card_layout(file_card)->addSpacing(4);
    const PathRow file_row = make_path_row();
    entry_file = file_row.entry_file;
    btn_browse = file_row.btn_browse;
    card_layout(file_card)->addLayout(file_row.row);
    _place_card(file_card, MIDDLE_CARD);

    QFrame* port_card = _frame(root);
    card_layout(port_card)->addWidget(make_caption_label(QCoreApplication::translate("QuellanLoaderApp", "COM-порт")));
    card_layout(port_card)->addSpacing(4);
    auto* port_row = new QHBoxLayout;
    combo_port = make_drop_down(20);
    btn_refresh = make_secondary_button(QCoreApplication::translate("QuellanLoaderApp", "Обновить"));
    port_row->addWidget(combo_port);
    port_row->addSpacing(8);
    port_row->addWidget(btn_refresh);
    port_row->addStretch(1);
    card_layout(port_card)->addLayout(port_row);
    _place_card(port_card, MIDDLE_CARD);

    QFrame* flash_card = _frame(root);
    btn_flash = make_flash_button(QCoreApplication::translate("QuellanLoaderApp", "Загрузить прошивку"), {24, 10});
    card_layout(flash_card)->addWidget(btn_flash, 0, Qt::AlignHCenter);
    _place_card(flash_card, FLASH_CARD);

    _add_progress_card(400);
    _add_log_card();

    // With root as the context object, Qt ends these connections when root is destroyed, so the
    // lambdas are not called after that.
    QObject::connect(btn_browse, &QPushButton::clicked, root, [this] { _on_browse(); });
    QObject::connect(btn_refresh, &QPushButton::clicked, root, [this] { _refresh_ports(); });
    QObject::connect(btn_flash, &QPushButton::clicked, root, [this] { _on_flash(); });
    // Only a pick by the user changes the chosen port; refilling the list
    // sets port_var itself.
    QObject::connect(combo_port, &QComboBox::textActivated, root, [this](const QString& text) { port_var = text; });
}

void QuellanLoaderApp::_refresh_ports()
{
    _ports = list_ports_();
    combo_port->clear();
    if (_ports.empty()) {
        // If the user picks this entry, its text lands in port_var; _on_flash() recognises it by
        // its leading dash.
        combo_port->addItem(translated(NO_PORTS_PLACEHOLDER));
        // The list keeps showing the chosen port (none at start), which a
        // flash press still uses, although it is no longer among the choices.
        combo_port->setCurrentIndex(-1);
        combo_port->setPlaceholderText(port_var);
        return;
    }
    for (const std::string& name : _ports)
        combo_port->addItem(QString::fromStdString(name));
    // A plain refresh goes to the first port whatever was chosen before: with COM3 and COM5 listed
    // and COM5 chosen, it selects COM3. _follow_ports() is what restores a choice.
    combo_port->setCurrentIndex(0);
    port_var = QString::fromStdString(_ports.front());
}

void QuellanLoaderApp::_follow_ports()
{
    // Copied first, because _refresh_ports() overwrites port_var with the first port.
    const QString chosen = port_var;
    _refresh_ports();
    // By name, never by position: a port that comes or goes ahead of the
    // chosen one must not move the choice.
    const auto kept = std::find(_ports.begin(), _ports.end(), chosen.toStdString());
    // The chosen port has gone, so what the refresh selected stands.
    if (kept == _ports.end())
        return;
    // If COM4 appears between COM3 and the chosen COM5, the index moves from 1 to 2. Setting it
    // from code does not emit textActivated, so port_var has to be set back separately.
    combo_port->setCurrentIndex(static_cast<int>(kept - _ports.begin()));
    port_var = chosen;
}

void QuellanLoaderApp::_on_browse()
{
    const std::string chosen = dialogs.ask_firmware_file(root);
    // An empty answer leaves the earlier file and its description in place.
    if (!chosen.empty())
        _choose_file(QString::fromStdString(chosen));
}

void QuellanLoaderApp::_choose_file(const QString& path)
{
    // The path is kept and shown as given; it is trimmed where it is used, here for reading and
    // again in _on_flash().
    firmware_path = path;
    entry_file->setText(firmware_path);
    _show_file_info(read_transmitter_firmware(path.trimmed()));
}

void QuellanLoaderApp::_show_file_info(const CheckedFirmware& firmware)
{
    if (firmware.refusal) {
        // The box's text on one line.
        label_fileinfo->set_full_text(QString::fromStdString(firmware.refusal->text).replace(u'\n', u' '));
        set_label_color(label_fileinfo, ERROR_TEXT_COLOR);
        return;
    }
    label_fileinfo->set_full_text(
        QString::fromStdString(file_summary(firmware.image.size(), crc32(CRC32_INIT, firmware.image), firmware.format)));
    // Set each time, since an earlier refusal may have left the label in the error colour.
    set_label_color(label_fileinfo, color("fg_dim"));
}

void QuellanLoaderApp::_on_flash()
{
    const QString path = firmware_path.trimmed();
    if (const std::optional<Refusal> refusal = refuse_unchosen_file(path)) {
        show_refusal(*refusal);
        return;
    }
    const QString port = port_var.trimmed();
    // 0x2014 is the em dash that begins NO_PORTS_PLACEHOLDER. The placeholder is shown translated,
    // so a translation has to keep that dash for this test to work.
    if (port.isEmpty() || port.startsWith(QChar(0x2014))) {
        dialogs.show_box(BoxKind::warning, root, user_text("QuellanLoaderApp", "Порт не выбран"),
                         user_text("QuellanLoaderApp", "Выберите COM-порт или подключите пульт и нажмите «Обновить»."));
        return;
    }

    // Read again instead of reusing what _choose_file() read, since the file may have changed on
    // disk; the image checked here is the very one that gets written.
    CheckedFirmware firmware = read_transmitter_firmware(path);
    if (firmware.refusal) {
        show_refusal(*firmware.refusal);
        return;
    }

    // Done before the worker starts, so a second press cannot start another one on the same port.
    set_busy_set_enabled(false);
    progress->setValue(0);
    label_progress->setText(QString());
    log_text->clear();
    // Must come before the worker is started, because that call moves the image out of firmware.
    _log(transmitter_header_lines(firmware, path, port));

    // The worker gets the image and the port name as its own values and no widget; what it has to
    // tell comes back through the three queues.
    start_detached_worker(flash_worker, std::move(firmware.image), port.toStdString(), queues.log_queue,
                          queues.progress_queue, queues.done_queue, timing_, SerialLinkFactory(open_serial_link),
                          StopFlag{});
}

void QuellanLoaderApp::show_refusal(const Refusal& refusal)
{
    dialogs.show_box(refusal.kind, root, refusal.title, refusal.text);
}

void QuellanLoaderApp::restore_busy_set() { set_busy_set_enabled(true); }

void QuellanLoaderApp::set_busy_set_enabled(bool enabled)
{
    for (QPushButton* button : {btn_flash, btn_browse, btn_refresh})
        button->setEnabled(enabled);
    // Disabled along with the buttons, so the user cannot pick another port while one is being
    // written.
    combo_port->setEnabled(enabled);
}
