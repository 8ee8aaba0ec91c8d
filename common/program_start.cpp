#include "program_start.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

namespace {

std::optional<ProgramLanguage> language_named(const QString& name)
{
    if (name == u"C" || name == u"POSIX" || name.startsWith(u"ru"))
        return ProgramLanguage::russian;
    if (name.startsWith(u"en"))
        return ProgramLanguage::english;
    return std::nullopt;
}

std::optional<ProgramLanguage> language_option(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--")
            break;
        if (argument.startsWith(u"--lang="))
            return language_named(argument.mid(7));
        if (argument == u"--lang" && i + 1 < arguments.size())
            return language_named(arguments[i + 1]);
    }
    return std::nullopt;
}

void install(std::unique_ptr<QTranslator> translator)
{
    QCoreApplication::installTranslator(translator.release());  // owned by the application
}

// Qt's Russian texts of its own (the file dialog, the boxes' buttons, the
// serial port's failures): beside the program first, where the Windows
// release bundles them (in its translations folder or next to the .exe),
// then where Qt keeps them; a missing catalogue leaves Qt's English.
void load_qt_russian_texts()
{
    const QString beside = QCoreApplication::applicationDirPath();
    const QStringList folders{beside + QStringLiteral("/translations"), beside,
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& catalogue : {QStringLiteral("qtbase_ru"), QStringLiteral("qtserialport_ru")}) {
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        if (std::ranges::any_of(folders, [&](const QString& folder) { return translator->load(catalogue, folder); }))
            install(std::move(translator));
    }
}

// The programs' English, compiled into every program; Qt's own texts are
// English already.
void load_english_texts()
{
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (translator->load(QStringLiteral(":/i18n/loaders_en.qm")))
        install(std::move(translator));
}

}  // namespace

ProgramLanguage program_language(const QStringList& arguments, const QStringList& ui_languages)
{
    if (const std::optional<ProgramLanguage> chosen = language_option(arguments))
        return *chosen;
    for (const QString& name : ui_languages)
        if (const std::optional<ProgramLanguage> language = language_named(name))
            return *language;
    return ui_languages.isEmpty() ? ProgramLanguage::russian : ProgramLanguage::english;
}

void prepare_program()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (program_language(QCoreApplication::arguments(), QLocale::system().uiLanguages()) == ProgramLanguage::english)
        load_english_texts();
    else
        load_qt_russian_texts();
}
