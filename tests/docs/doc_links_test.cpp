// Relative links in README.md and docs/*.md: the file exists and, where a
// link names a heading (#anchor), the file has a heading with that anchor as
// GitHub makes it (lower case; letters, digits, blanks, '-' and '_' kept;
// blanks become '-'; a repeated anchor gets -1, -2, ...).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// SOURCE_DIR comes from the build and must expand to a string literal.
const QString source_dir = QStringLiteral(SOURCE_DIR);

// A file that cannot be opened reads as empty: as a document it yields no links, as a link's
// target no anchors.
QString read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Lines outside fenced code blocks.
QStringList prose_lines(const QString& text) {
    QStringList lines;
    // Any line that starts with the three backticks after trimming flips the state, so an opening
    // fence may carry a language name, and an unclosed one hides the rest of the text.
    bool in_fence = false;
    for (const QString& line : text.split(u'\n')) {
        if (line.trimmed().startsWith(QStringLiteral("```"))) {
            in_fence = !in_fence;
            continue;
        }
        if (!in_fence) lines << line;
    }
    return lines;
}

// Dropped characters leave nothing behind, but the blanks around them stay: "a — b" becomes
// "a--b".
QString anchor_of(const QString& heading) {
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_') anchor += c;
        else if (c == u' ') anchor += u'-';
    }
    return anchor;
}

QSet<QString> anchors_of(const QString& path) {
    // The lazy capture leaves closing marks out, so "## Build ##" gives "Build"; "#tag" without a
    // blank is no heading.
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+(.*?)\\s*#*\\s*$"));
    QSet<QString> anchors;
    QHash<QString, int> seen;
    for (const QString& line : prose_lines(read_text(path))) {
        const auto match = heading.match(line);
        if (!match.hasMatch()) continue;
        const QString base = anchor_of(match.captured(1));
        // A new key starts at 0, so three headings "Usage" give usage, usage-1 and usage-2.
        const int n = seen[base]++;
        anchors.insert(n == 0 ? base : base + u'-' + QString::number(n));
    }
    return anchors;
}

QStringList documents() {
    QStringList files{source_dir + QStringLiteral("/README.md")};
    const QDir docs(source_dir + QStringLiteral("/docs"));
    // Folders below docs are not entered; sorting by name keeps the order of the report stable.
    for (const QString& name : docs.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        files << docs.filePath(name);
    return files;
}

// Targets of inline links and images, [text](target) and ![alt](target),
// with inline code spans taken out first.
QStringList link_targets(const QString& line) {
    static const QRegularExpression code(QStringLiteral("`[^`]*`"));
    // Matching starts at "](", so a link whose text was a removed code span is still found. An
    // optional title is left out: [a](b.md "T") gives b.md.
    static const QRegularExpression link(QStringLiteral("\\]\\(([^)\\s]+)(?:\\s+\"[^\"]*\")?\\)"));
    QString text = line;
    text.remove(code);
    QStringList targets;
    for (auto it = link.globalMatch(text); it.hasNext();) targets << it.next().captured(1);
    return targets;
}

// Broken links are gathered over all documents and reported together, so one run names every one
// of them.
TEST(DocLinks, EveryRelativeLinkNamesAnExistingFileAndHeading) {
    QStringList broken;
    int relative = 0;
    for (const QString& document : documents()) {
        const QString dir = QFileInfo(document).absolutePath();
        for (const QString& line : prose_lines(read_text(document))) {
            for (const QString& target : link_targets(line)) {
                if (target.contains(QStringLiteral("://")) || target.startsWith(QStringLiteral("mailto:")))
                    continue;
                ++relative;
                // "guide.md#setup" splits into guide.md and setup; "#setup" leaves the file part
                // empty and means the document itself.
                const qsizetype hash = target.indexOf(u'#');
                const QString file_part = hash < 0 ? target : target.left(hash);
                const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
                // Relative paths start from the folder of the document that holds the link, not
                // from the source folder.
                const QString file = file_part.isEmpty() ? document : QDir(dir).absoluteFilePath(file_part);
                const QString where = QDir(source_dir).relativeFilePath(document) + QStringLiteral(": ") + target;
                if (!QFileInfo::exists(file)) broken << where + QStringLiteral(" (no such file)");
                else if (!anchor.isEmpty() && !anchors_of(file).contains(anchor))
                    broken << where + QStringLiteral(" (no such heading)");
            }
        }
    }
    // Guards against passing with nothing checked, as when the documents could not be read.
    EXPECT_GT(relative, 0) << "no relative link found: the link pattern no longer matches";
    EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
}

TEST(DocLinks, AnchorsAreMadeAsGitHubMakesThem) {
    EXPECT_EQ(anchor_of(QStringLiteral("Reliability of the transmitter update")),
              QStringLiteral("reliability-of-the-transmitter-update"));
    EXPECT_EQ(anchor_of(QStringLiteral("STM_Tavro_Loader — автопилот Tavro")),
              QStringLiteral("stm_tavro_loader--автопилот-tavro"));
    EXPECT_EQ(anchor_of(QStringLiteral("Exit status (`--watch`)")), QStringLiteral("exit-status---watch"));
}

}  // namespace
