/*
 * Shows modal boxes and the firmware file dialog through Qt, and wraps such an implementation in
 * one that counts what is open. QtDialogs turns UTF-8 text into QString on the way in and back on
 * the way out. TrackedDialogs raises its counter, forwards the call and lowers the counter when
 * the call returns.
 */
#include "dialogs.h"
#include <QCoreApplication>

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

void QtDialogs::show_box(BoxKind kind, QWidget* parent, const std::string& title, const std::string& text)
{
    const QString q_title = QString::fromStdString(title);
    const QString q_text = QString::fromStdString(text);
    switch (kind) {
    case BoxKind::warning:
        QMessageBox::warning(parent, q_title, q_text);
        break;
    case BoxKind::error:
        QMessageBox::critical(parent, q_title, q_text);
        break;
    case BoxKind::information:
        QMessageBox::information(parent, q_title, q_text);
        break;
    }
}

std::string QtDialogs::ask_firmware_file(QWidget* parent)
{
    const QString path = QFileDialog::getOpenFileName(
        parent, QCoreApplication::translate("Dialogs", FIRMWARE_DIALOG_TITLE), QString(),
        QCoreApplication::translate("Dialogs", FIRMWARE_DIALOG_FILTERS));
    // A cancelled dialog gives an empty path, which stays empty through both conversions.
    return QDir::toNativeSeparators(path).toStdString();
}

namespace {

// Counts one open dialog for as long as it lives.
class OpenDialog {
public:
    explicit OpenDialog(int& open) : open_(open) { ++open_; }
    ~OpenDialog() { --open_; }
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;

private:
    int& open_;
};

}  // namespace

void TrackedDialogs::show_box(BoxKind kind, QWidget* parent, const std::string& title, const std::string& text)
{
    // The guard lives until the modal call has returned or thrown, so a box opened inside another
    // takes the count from 1 to 2 and back without is_open turning false.
    const OpenDialog open(open_);
    shown_by_.show_box(kind, parent, title, text);
}

std::string TrackedDialogs::ask_firmware_file(QWidget* parent)
{
    const OpenDialog open(open_);
    return shown_by_.ask_firmware_file(parent);
}
