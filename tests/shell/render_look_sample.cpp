// Draws the sample window (every shared style) on the offscreen platform
// into a PNG, for checking the look by eye: render_look_sample OUT.png

#include "recording_dialogs.h"
#include "sample_window.h"

#include <QApplication>
#include <QPixmap>
#include <QProgressBar>

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which loads the platform. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // QApplication removes the options it knows from argc and argv, so what is counted here is the
    // program's own arguments.
    if (argc != 2)
        return 2;
    RecordingDialogs dialogs;
    SampleWindow window(dialogs);
    window.entry_file->setText(QStringLiteral("/home/user/firmware/i6_update.bin"));
    window.btn_refresh->setEnabled(false);
    window.label_fileinfo->setText(QStringLiteral("Файл слишком велик"));
    set_label_color(window.label_fileinfo, ERROR_TEXT_COLOR);
    window.btn_flash->setDown(true);
    window.progress->setValue(42);
    window.label_progress->setText(QStringLiteral("21504 / 51200 байт (42.0%)"));
    window.root->show();
    window._log("Файл: /home/user/firmware/i6_update.bin\nРазмер: 51200 байт (50.00 КБ)\n");
    window._log("Порт: /dev/ttyUSB0\nБлок 0x1800 записан.\n");
    window.log_text->setFocus();
    // Lets pending layout, focus and paint events run before the picture is taken. The exit code
    // is 0 when it was saved, 1 when not.
    QApplication::processEvents();
    return window.root->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
