#include "dialogs.h"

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
    const QString path = QFileDialog::getOpenFileName(parent, QString::fromUtf8(FIRMWARE_DIALOG_TITLE),
                                                      QString(), QString::fromUtf8(FIRMWARE_DIALOG_FILTERS));
    return QDir::toNativeSeparators(path).toStdString();
}
