#include "program_start.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// Qt's Russian texts of its own (the file dialog, the boxes' buttons, the
// serial port's failures), whatever the system's language: the programs are
// Russian. Beside the program first, where the Windows release bundles them
// (in its translations folder or next to the .exe), then where Qt keeps
// them; a missing catalogue leaves Qt's English.
void load_qt_russian_texts()
{
    const QString beside = QCoreApplication::applicationDirPath();
    const QStringList folders{beside + QStringLiteral("/translations"), beside,
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& catalogue : {QStringLiteral("qtbase_ru"), QStringLiteral("qtserialport_ru")}) {
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        if (std::ranges::any_of(folders, [&](const QString& folder) { return translator->load(catalogue, folder); }))
            QCoreApplication::installTranslator(translator.release());  // owned by the application
    }
}

}  // namespace

void prepare_program()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    load_qt_russian_texts();
}
