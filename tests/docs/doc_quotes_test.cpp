// Every Russian text that README.md and docs/*.md quote — in «…», in `…`, or
// in '…' inside a code block — and that the manual pages quote, English and
// Russian, is one the programs print: each stretch of it between numbers,
// names and other Latin words is found in a string literal of the programs'
// sources, where adjacent literals count as one.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString source_dir = QStringLiteral(SOURCE_DIR);

// Texts of Windows itself that the Windows sections quote: dialogs, menus
// and buttons that the programs do not draw.
const QSet<QString> WINDOWS_OWN_TEXTS{
    QStringLiteral("Пуск"),          QStringLiteral("Параметры → Приложения"),
    QStringLiteral("Программы и компоненты"), QStringLiteral("Свойства"),
    QStringLiteral("Разблокировать"), QStringLiteral("Система Windows защитила ваш компьютер"),
    QStringLiteral("Подробнее"),     QStringLiteral("Выполнить в любом случае"),
};

QString read_text(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString simplified(const QString& text) { return text.simplified(); }

// The string literals of one C++ file, adjacent ones joined, escapes
// resolved; comments and character literals are skipped.
QStringList string_literals(const QString& code)
{
    QStringList literals;
    QString current;
    bool joining = false;  // only blanks since the last literal ended
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (code.mid(i, 2) == u"//") {
            i = code.indexOf(u'\n', i);
            if (i < 0)
                break;
        } else if (code.mid(i, 2) == u"/*") {
            i = code.indexOf(u"*/", i + 2);
            if (i < 0)
                break;
            ++i;
        } else if (c == u'\'') {
            for (++i; i < code.size() && code[i] != u'\''; ++i)
                if (code[i] == u'\\')
                    ++i;
        } else if (c == u'"') {
            if (!joining && !current.isEmpty()) {
                literals << current;
                current.clear();
            }
            for (++i; i < code.size() && code[i] != u'"'; ++i) {
                if (code[i] != u'\\') {
                    current += code[i];
                    continue;
                }
                const QChar escaped = code[++i];
                if (escaped == u'n' || escaped == u't')
                    current += u' ';
                else if (escaped == u'u') {
                    current += QChar(code.mid(i + 1, 4).toUShort(nullptr, 16));
                    i += 4;
                } else
                    current += escaped;
            }
            joining = true;
            continue;
        }
        if (!c.isSpace())
            joining = false;
    }
    if (!current.isEmpty())
        literals << current;
    return literals;
}

QStringList program_texts()
{
    QStringList texts;
    for (const char* folder : {"common", "shell", "console", "autopilot", "transmitter"}) {
        QDirIterator files(source_dir + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            for (const QString& literal : string_literals(read_text(files.next())))
                texts << simplified(literal);
    }
    return texts;
}

// A manual page read as Markdown: roff's quotation marks, \(lq…\(rq and
// \(Fo…\(Fc, become guillemets.
QString roff_as_markdown(QString text)
{
    return text.replace(QStringLiteral("\\(lq"), QStringLiteral("«"))
        .replace(QStringLiteral("\\(rq"), QStringLiteral("»"))
        .replace(QStringLiteral("\\(Fo"), QStringLiteral("«"))
        .replace(QStringLiteral("\\(Fc"), QStringLiteral("»"));
}

// The quotes of one Markdown file that hold Russian.
QStringList russian_quotes(const QString& text)
{
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    static const QRegularExpression guillemets(QStringLiteral("«([^»]*)»"));
    static const QRegularExpression code_span(QStringLiteral("`([^`\\n]+)`"));
    static const QRegularExpression single_quoted(QStringLiteral("'([^'\\n]+)'"));
    QStringList quotes;
    bool in_fence = false;
    QString prose;
    for (const QString& line : text.split(u'\n')) {
        if (line.trimmed().startsWith(QStringLiteral("```"))) {
            in_fence = !in_fence;
            continue;
        }
        if (!in_fence) {
            prose += line + u'\n';
            continue;
        }
        for (const auto& match : single_quoted.globalMatch(line))
            quotes << match.captured(1);
    }
    for (const auto& match : guillemets.globalMatch(prose))
        quotes << match.captured(1);
    for (const auto& match : code_span.globalMatch(prose))
        quotes << match.captured(1);
    QStringList russian;
    for (const QString& quote : quotes)
        if (quote.contains(cyrillic))
            russian << simplified(quote);
    return russian;
}

// The stretches of a quote that a program prints as they are: the quote cut
// at every word with a Latin letter or a digit (a number, a name, a path, a
// placeholder), each piece without the blanks and punctuation at its ends.
QStringList fixed_stretches(const QString& quote)
{
    static const QRegularExpression variable(QStringLiteral("\\S*[A-Za-z0-9]\\S*"));
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    static const QRegularExpression ends(QStringLiteral("^[\\s\\p{P}]+|[\\s\\p{P}]+$"));
    QStringList stretches;
    for (QString piece : quote.split(variable)) {
        piece.remove(ends);
        if (piece.contains(cyrillic))
            stretches << piece;
    }
    return stretches;
}

TEST(DocQuotes, EveryRussianQuoteIsPrintedByAProgram)
{
    const QStringList texts = program_texts();
    ASSERT_FALSE(texts.isEmpty());
    const auto printed = [&](const QString& stretch) {
        return std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(stretch); });
    };
    QStringList documents{source_dir + QStringLiteral("/README.md")};
    QDirIterator docs(source_dir + QStringLiteral("/docs"), {QStringLiteral("*.md")}, QDir::Files);
    while (docs.hasNext())
        documents << docs.next();
    QDirIterator pages(source_dir + QStringLiteral("/packaging"), {QStringLiteral("*.1")}, QDir::Files);
    while (pages.hasNext())
        documents << pages.next();
    int checked = 0;
    for (const QString& document : documents) {
        const QString text = read_text(document);
        for (const QString& quote : russian_quotes(document.endsWith(u".1") ? roff_as_markdown(text) : text)) {
            if (WINDOWS_OWN_TEXTS.contains(quote))
                continue;
            for (const QString& stretch : fixed_stretches(quote)) {
                ++checked;
                EXPECT_TRUE(printed(stretch)) << document.toStdString() << ": «" << quote.toStdString()
                                              << "» — no program prints «" << stretch.toStdString() << "»";
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// The check itself: a stretch is found across adjacent literals and past a
// comment holding a quote mark, and a made-up text is not.
TEST(DocQuotes, LiteralsJoinAcrossLinesAndSkipComments)
{
    const QStringList literals = string_literals(QStringLiteral(
        "// the board's \"text\"\nconst char* a = \"Итог: обновлено \"\n    \"%1 из %2.\\n\"; char q = '\"';\n"
        "/* \"not this\" */ auto b = u\"\\u2014 второй\";"));
    EXPECT_EQ(literals, (QStringList{QStringLiteral("Итог: обновлено %1 из %2. "), QStringLiteral("— второй")}));
    EXPECT_EQ(fixed_stretches(QStringLiteral("Итог: обновлено 2 из 3; не удалось: VB000003.")),
              (QStringList{QStringLiteral("Итог: обновлено"), QStringLiteral("из"), QStringLiteral("не удалось")}));
}

// A manual page's quotes are found whichever way roff marks them, across a
// line break; its requests and Latin quotes are none.
TEST(DocQuotes, ManualPageQuotesAreFound)
{
    const QString page = QStringLiteral(
        ".B tavro-flash\npress \\(lqЗагрузить\nпрошивку\\(rq or \\(lqUpload firmware\\(rq;\n"
        "\\(FoИтог: записано 6\\(Fc and «Плата не в режиме обновления».\n");
    EXPECT_EQ(russian_quotes(roff_as_markdown(page)),
              (QStringList{QStringLiteral("Загрузить прошивку"), QStringLiteral("Итог: записано 6"),
                           QStringLiteral("Плата не в режиме обновления")}));
}

}  // namespace
