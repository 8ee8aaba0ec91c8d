/*
 * Supplies the cards that LoaderWindow leaves to its subclasses. The constructor passes the setup
 * and the success texts to the base, then creates the cards, leaving public pointers to the
 * widgets that callers measure or change. A finished job leads to restore_busy_set(), which here
 * only counts its calls, and the using-declarations let callers write to the log, fill the queues
 * and poll by hand.
 */
#pragma once

// A loader window built from every shared style, laid out like the
// transmitter window plus the autopilot's check boxes and dim labels. Used
// by the window tests and by the sample renderer.

#include "loader_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// In order: the line added to the log, then the title and the text of the message box.
inline const SuccessTexts SAMPLE_SUCCESS{"Готово.\n", "Успех", "Прошивка загружена."};

class SampleWindow : public LoaderWindow {
public:
    static WindowSetup setup(QSize min_size = {520, 480}, QSize initial_size = {520, 600})
    {
        return {"Brenvik i6 — Загрузчик прошивки", min_size, initial_size, {}};
    }

    // The cards are built in the body because they need `root`, which exists once the base
    // constructor is done.
    explicit SampleWindow(Dialogs& dialogs, const WindowSetup& window_setup = setup())
        : LoaderWindow(window_setup, SAMPLE_SUCCESS, dialogs)
    {
        _build_ui();
    }

    int busy_restores = 0;
    void restore_busy_set() override { ++busy_restores; }

    // Null until _build_ui() runs. The widgets belong to their Qt parents, so these pointers must
    // not be deleted.
    QFrame* header_card = nullptr;
    QFrame* file_card = nullptr;
    QFrame* port_card = nullptr;
    QFrame* flash_card = nullptr;
    QFrame* progress_card = nullptr;
    QFrame* log_card = nullptr;
    QLineEdit* entry_file = nullptr;
    QPushButton* btn_browse = nullptr;
    QComboBox* combo_port = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_flash = nullptr;
    QCheckBox* check_verbose = nullptr;
    QLabel* label_fileinfo = nullptr;

    using LoaderWindow::_log;
    using LoaderWindow::_poll_queues;
    using LoaderWindow::log_text;
    using LoaderWindow::progress;
    using LoaderWindow::label_progress;
    using LoaderWindow::queues;

private:
    void _build_ui()
    {
        header_card = _add_header_card("Включите пульт в режим прошивки и выберите файл .bin");

        file_card = _frame(root);
        card_layout(file_card)->addWidget(make_caption_label(QStringLiteral("Файл прошивки")));
        card_layout(file_card)->addSpacing(4);
        const PathRow file_row = make_path_row();
        entry_file = file_row.entry_file;
        btn_browse = file_row.btn_browse;
        card_layout(file_card)->addLayout(file_row.row);
        card_layout(file_card)->addSpacing(6);
        label_fileinfo = make_dim_label(QStringLiteral("Файл не выбран"));
        card_layout(file_card)->addWidget(label_fileinfo);
        // The window tests expect 12 pixels above this card, 8 between it and the port card, and
        // 12 on either side of the flash card.
        _place_card(file_card, MIDDLE_CARD);

        port_card = _frame(root);
        card_layout(port_card)->addWidget(make_caption_label(QStringLiteral("COM-порт")));
        card_layout(port_card)->addSpacing(4);
        auto* port_row = new QHBoxLayout;
        combo_port = make_drop_down(20);
        combo_port->addItems({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")});
        btn_refresh = make_secondary_button(QStringLiteral("Обновить"));
        port_row->addWidget(combo_port);
        port_row->addSpacing(8);
        port_row->addWidget(btn_refresh);
        // Takes up the spare width, so the list and the button keep their size when the window
        // grows.
        port_row->addStretch(1);
        card_layout(port_card)->addLayout(port_row);
        card_layout(port_card)->addSpacing(8);
        check_verbose = make_check_box(QStringLiteral("Подробный журнал"));
        card_layout(port_card)->addWidget(check_verbose);
        _place_card(port_card, MIDDLE_CARD);

        flash_card = _frame(root);
        btn_flash = make_flash_button(QStringLiteral("Загрузить прошивку"), {24, 10});
        // Without an alignment the button would be stretched to the card's full width.
        card_layout(flash_card)->addWidget(btn_flash, 0, Qt::AlignHCenter);
        _place_card(flash_card, FLASH_CARD);

        progress_card = _add_progress_card(400);
        log_card = _add_log_card();
    }
};
