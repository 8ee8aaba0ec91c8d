#pragma once

// Message boxes and the file-open dialog, behind an interface so that window
// tests can record them instead of blocking in a modal loop.

#include "box_kind.h"
#include <QtGlobal>

#include <string>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal box over `parent` with the toolkit's single acknowledge button.
    virtual void show_box(BoxKind kind, QWidget* parent, const std::string& title,
                          const std::string& text) = 0;

    // The firmware file-open dialog over `parent`: title FIRMWARE_DIALOG_TITLE,
    // filters FIRMWARE_DIALOG_FILTERS (the first preselected), no initial
    // folder. Returns the chosen file's full path (UTF-8, native
    // separators), or an empty text when the user cancels.
    virtual std::string ask_firmware_file(QWidget* parent) = 0;
};

// Translated in the context "Dialogs" where the dialog opens.
inline constexpr const char* FIRMWARE_DIALOG_TITLE = QT_TRANSLATE_NOOP("Dialogs", "Выберите файл прошивки");
// Every kind of firmware file first, then each kind alone.
inline constexpr const char* FIRMWARE_DIALOG_FILTERS =
    QT_TRANSLATE_NOOP("Dialogs", "Файлы прошивки (*.bin *.hex *.srec *.s19 *.s28 *.s37 *.mot *.elf);;"
                                 "Бинарная прошивка (*.bin);;Intel HEX (*.hex);;"
                                 "Motorola S-record (*.srec *.s19 *.s28 *.s37 *.mot);;ELF (*.elf);;Все файлы (*.*)");

// The production dialogs: QMessageBox and QFileDialog.
class QtDialogs : public Dialogs {
public:
    void show_box(BoxKind kind, QWidget* parent, const std::string& title,
                  const std::string& text) override;
    std::string ask_firmware_file(QWidget* parent) override;
};

// Passes every box and file dialog on to `shown_by` and knows whether one is
// open, so that the window can hold back work (the device watching) while
// the user has a box or the file dialog in front of them.
class TrackedDialogs : public Dialogs {
public:
    explicit TrackedDialogs(Dialogs& shown_by) : shown_by_(shown_by) {}

    void show_box(BoxKind kind, QWidget* parent, const std::string& title,
                  const std::string& text) override;
    std::string ask_firmware_file(QWidget* parent) override;

    bool is_open() const { return open_ > 0; }

private:
    Dialogs& shown_by_;
    int open_ = 0;  // a box may open inside another's modal loop
};
