/*
 * Checks how firmware files are found in folders, labelled, ordered and chosen, and which line of
 * size, checksum and fit is shown for a file. The fixture builds real files in a temporary tree.
 * Listing tests run the folder search and the labelling directly. Card tests drive one
 * FirmwareFileCard through refresh, pick and take_browsed and then read its fields, so the order
 * of those calls is part of what they check.
 */
#include "firmware_files.h"

#include "address_space_limit.h"
#include "c_format.h"
#include "firmware_image.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads stand in the global
// namespace beside their types. The file format is not part of the printed text.
void PrintTo(const FileInfoLine& line, std::ostream* out)
{
    PrintTo(line.text, out);
    *out << (line.is_problem ? " (problem)" : " (plain)");
}

namespace {

// Ten bytes that are no text; their CRC-32 (from 0xFFFFFFFF, no final
// inversion) worked out with zlib's crc32, inverted.
const QByteArray ZERO_AND_DIGITS("\x00" "123456789", 10);
// The bytes fail the fit check as a vector table: read as little-endian words, 00 31 32 33 is a
// stack pointer of 0x33323100, outside SRAM, and 34 35 36 37 is a reset address of 0x37363534,
// outside the application area. The leading zero byte also keeps them from passing as text, unlike
// the bare digits of digits.bin below.
const QString ZERO_AND_DIGITS_LINE = QStringLiteral("Размер: 10 Б   CRC: 3188BA01   (возможна несовместимость)");

// A temporary tree with a working folder, a base directory and an extra
// folder that is searched only when a file of it is chosen.
class FirmwareFolders : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString work;
    QString base;
    QString other;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Named so that the base directory's text sorts before the working folder's.
        work = make_folder("b_work");
        base = make_folder("a_base");
        other = make_folder("c_other");
    }

    QString make_folder(const QString& name)
    {
        QDir(root.path()).mkpath(name);
        return normal_path_form(root.filePath(name));
    }

    // Writes `content` to `folder`/`name`, optionally with a modification
    // time in seconds since the epoch. A name ending in "/" makes a folder.
    static QString put(const QString& folder, const QString& name, const QByteArray& content = {},
                       qint64 mtime = -1)
    {
        // The normal form is returned, so a test can compare the result directly with a path the
        // card holds.
        const QString path = normal_path_form(folder + u'/' + name);
        if (name.endsWith(u'/')) {
            QDir().mkpath(path);
            return path;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // setFileTime needs an open file, so the time is set before the destructor closes it.
        if (mtime >= 0) {
            EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime),
                                         QFileDevice::FileModificationTime));
        }
        return path;
    }

    QStringList labels(const QString& working_folder, const QString& base_dir) const
    {
        return firmware_labels(find_firmware_files(firmware_search_folders({}, working_folder, base_dir)));
    }
};

// The words are little-endian: 00 00 02 20 reads as 0x20020000 and 01 60 00 08 as 0x08006001.
QByteArray fitting_image()
{
    return QByteArray::fromHex("0000022001600008");  // MSP 0x20020000, reset 0x08006001
}

struct ListingCase {
    const char* description;
    std::vector<const char*> work_names;
    std::vector<const char*> base_names;
    std::vector<const char*> expected_labels;  // "{W}"/"{B}" stand for the folder texts

    friend void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.description; }
};

class FirmwareListing : public FirmwareFolders, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(FirmwareListing, ListsLabelsAndOrdersEntries)
{
    const ListingCase& c = GetParam();
    for (const char* name : c.work_names)
        put(work, QString::fromUtf8(name));
    for (const char* name : c.base_names)
        put(base, QString::fromUtf8(name));

    QStringList expected;
    for (const char* label : c.expected_labels)
        expected.append(QString::fromUtf8(label).replace("{W}", work).replace("{B}", base));
    EXPECT_EQ(labels(work, base), expected);
}

// In the first case both fw.bin entries carry their folder, because the name alone would not tell
// them apart, while solo.bin stays bare; the folder text breaks the tie. In the last case the
// final two names tell code points from UTF-16 units: the full-width letter is U+FF41 and the
// emoji U+1F600, but the emoji's first unit, 0xD83D, would sort ahead of 0xFF41.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareListing,
    ::testing::Values(
        ListingCase{"one name in two folders", {"fw.bin"}, {"fw.bin", "solo.bin"},
                    {"fw.bin — {B}", "fw.bin — {W}", "solo.bin"}},
        ListingCase{"names differing in case count as one", {"FW.bin"}, {"fw.bin"},
                    {"fw.bin — {B}", "FW.bin — {W}"}},
        ListingCase{"only entries named *.bin, any kind, no recursion",
                    {"a.bin", "notes.txt", "a.bin.txt", "bin", "dir.bin/", "sub/inner.bin", ".bin"},
                    {},
                    {".bin", "a.bin", "dir.bin"}},
        ListingCase{"lower-cased names by code point, Cyrillic included",
                    {"Яблоко.bin", "ёж.bin", "Арбуз.bin", "zeta.bin", "Beta.bin", "😀.bin", "ａ.bin"},
                    {},
                    {"Beta.bin", "zeta.bin", "Арбуз.bin", "Яблоко.bin", "ёж.bin", "ａ.bin", "😀.bin"}}),
    // The description in camel case: "one name in two folders" is OneNameInTwoFolders.
    [](const auto& info) {
        // GoogleTest wants case names of letters, digits and underscores. Other characters are
        // dropped and make the next kept one start a word: "named *.bin, any" becomes NamedBinAny.
        // The cast to unsigned char is needed because isalnum and toupper are undefined for most
        // negative values.
        std::string name;
        bool word_start = true;
        for (const char* c = info.param.description; *c; ++c) {
            const bool alnum = std::isalnum(static_cast<unsigned char>(*c));
            if (alnum)
                name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            word_start = !alnum;
        }
        return name;
    });

TEST_F(FirmwareFolders, LetterCaseOfTheExtensionFollowsTheHost)
{
    put(work, "upper.BIN");
#ifdef Q_OS_WIN
    EXPECT_EQ(labels(work, base), QStringList{"upper.BIN"});
#else
    EXPECT_EQ(labels(work, base), QStringList{});
#endif
}

TEST_F(FirmwareFolders, OneFolderReachedTwiceListsEachFileOnceWithTheFirstFolderText)
{
    // Bare names are expected: a second visit to the folder must not count as a second file of
    // that name, which would add the folder to the label.
    put(work, "a.bin");
    put(work, "b.bin");
    EXPECT_EQ(labels(work, work), (QStringList{"a.bin", "b.bin"}));

#ifdef Q_OS_UNIX
    // A symbolic link gives the same folder under two texts, so comparing texts is not enough to
    // see the repetition. The link is searched first, hence the entries carry its path.
    const QString link = root.filePath("link_to_work");
    ASSERT_TRUE(QFile::link(work, link));
    const auto entries = find_firmware_files(firmware_search_folders({}, link, work));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].folder, normal_path_form(link));
    EXPECT_EQ(entries[1].path, normal_path_form(link + "/b.bin"));
#endif
}

TEST_F(FirmwareFolders, MissingFoldersAddNothing)
{
    put(base, "a.bin");
    EXPECT_EQ(labels(root.filePath("missing"), base), QStringList{"a.bin"});
}

TEST_F(FirmwareFolders, NoEntryGivesThePlaceholderAndNoSelection)
{
    // The placeholder is a choice to show but not an entry: choices has one item while fw_files is
    // empty, so position stays -1 and pick(0) must not select anything.
    FirmwareFileCard card;
    card.refresh(work, base);
    EXPECT_TRUE(card.fw_files.empty());
    EXPECT_EQ(card.choices, QStringList{NO_FIRMWARE_FILES});
    EXPECT_EQ(card.position, -1);
    EXPECT_EQ(card.firmware_choice(), QString());
    EXPECT_EQ(card.file_info, (FileInfoLine{NO_FILE_CHOSEN, false}));

    card.pick(0);  // the placeholder
    EXPECT_EQ(card.firmware_path, QString());
    EXPECT_EQ(card.file_info, (FileInfoLine{NO_FILE_CHOSEN, false}));
}

TEST_F(FirmwareFolders, RefreshChoosesTheNewestEntryAndTiesGoToTheFirstInListOrder)
{
    // Both files with the time 2'000'000 are the newest. The list order is new_a.bin, new_b.bin,
    // old.bin, so the tie goes to new_a.bin although new_b.bin was written first.
    put(work, "old.bin", fitting_image(), 1'000'000);
    put(work, "new_b.bin", fitting_image(), 2'000'000);
    const QString first_newest = put(base, "new_a.bin", fitting_image(), 2'000'000);

    FirmwareFileCard card;
    card.refresh(work, base);
    EXPECT_EQ(card.firmware_choice(), "new_a.bin");
    EXPECT_EQ(card.position, 0);
    EXPECT_EQ(card.firmware_path, first_newest);
    EXPECT_EQ(card.file_info, (FileInfoLine{"Размер: 8 Б   CRC: E8648AEE", false}));
}

TEST_F(FirmwareFolders, AListedChosenPathStaysChosenAndAPickChoosesItsEntry)
{
    const QString older = put(work, "older.bin", ZERO_AND_DIGITS, 1'000'000);
    const QString newer = put(work, "newer.bin", fitting_image(), 2'000'000);

    FirmwareFileCard card;
    card.set_firmware_path(older);
    card.refresh(work, base);
    EXPECT_EQ(card.firmware_path, older);
    EXPECT_EQ(card.firmware_choice(), "older.bin");

    card.pick(0);
    EXPECT_EQ(card.firmware_path, newer);
    EXPECT_EQ(card.firmware_choice(), "newer.bin");
    card.pick(5);  // no entry there
    EXPECT_EQ(card.firmware_path, newer);
    EXPECT_EQ(card.position, 0);
}

TEST_F(FirmwareFolders, ADeletedChosenFileIsReplacedByTheNewestOrKeptWhenNothingIsLeft)
{
    // beside.bin shows which folders are searched: it is listed while a file in its folder is
    // chosen and vanishes once that file is deleted, although at 3'000'000 it is newer than
    // work.bin at 1'000'000.
    const QString chosen = put(other, "chosen.bin", fitting_image(), 3'000'000);
    put(other, "beside.bin", {}, 3'000'000);
    const QString in_work = put(work, "work.bin", ZERO_AND_DIGITS, 1'000'000);

    FirmwareFileCard card;
    card.take_browsed(chosen, work, base);
    EXPECT_EQ(card.choices, (QStringList{"beside.bin", "chosen.bin", "work.bin"}));
    EXPECT_EQ(card.firmware_choice(), "chosen.bin");

    QFile::remove(chosen);
    card.refresh(work, base);
    EXPECT_EQ(card.choices, QStringList{"work.bin"});  // its folder is no longer searched
    EXPECT_EQ(card.firmware_path, in_work);
    EXPECT_EQ(card.file_info, (FileInfoLine{ZERO_AND_DIGITS_LINE, true}));

    // With nothing left to choose, the card keeps the path and the line read earlier. A fresh read
    // of the deleted file would instead give the text for an unreadable one.
    QFile::remove(in_work);
    card.refresh(work, base);
    EXPECT_EQ(card.choices, QStringList{NO_FIRMWARE_FILES});
    EXPECT_EQ(card.position, -1);
    EXPECT_EQ(card.firmware_path, in_work);
    EXPECT_EQ(card.file_info, (FileInfoLine{ZERO_AND_DIGITS_LINE, true}));
}

TEST_F(FirmwareFolders, BrowsingToAFileOfAnotherNameKeepsItOnlyWhenNothingIsListed)
{
    // The name alone keeps this file out of the listing. While the listing is empty the path is
    // kept with position -1, but once listed.bin exists the same browse ends on that entry.
    const QString text_file = put(other, "firmware.txt", fitting_image());

    FirmwareFileCard card;
    card.take_browsed(text_file, work, base);
    EXPECT_EQ(card.firmware_path, text_file);
    EXPECT_EQ(card.position, -1);
    EXPECT_EQ(card.file_info, (FileInfoLine{"Размер: 8 Б   CRC: E8648AEE", false}));

    const QString listed = put(base, "listed.bin", ZERO_AND_DIGITS);
    card.take_browsed(text_file, work, base);
    EXPECT_EQ(card.firmware_path, listed);
    EXPECT_EQ(card.firmware_choice(), "listed.bin");

    card.take_browsed({}, work, base);  // dialog cancelled
    EXPECT_EQ(card.firmware_path, listed);
}

TEST_F(FirmwareFolders, AHexOrElfFileIsNeverListedAndStaysChosen)
{
    // The fitting vector table at 0x08006000 as Intel HEX.
    const QByteArray hex = ":020000040800F2\n:0860000000000220016000080D\n:00000001FF\n";
    // This listed file would take the choice from one such as firmware.txt above, but must leave
    // these chosen until pick(0).
    const QString newest = put(work, "newest.bin", fitting_image(), 9'000'000);
    // Size and checksum are those of the eight decoded bytes, not of the HEX text, so they equal
    // the values for fitting_image.
    const FileInfoLine hex_info{"Размер: 8 Б   CRC: E8648AEE   (образ из Intel HEX)", false, FirmwareFormat::intel_hex};
    // unplaced.hex has just an end record, so it decodes to zero bytes and the checksum keeps its
    // start value. misplaced.hex puts one byte at 0x08000000, below the area, and the error names
    // the text line of that record.
    const struct {
        const char* name;
        QByteArray content;
        FileInfoLine info;
    } cases[] = {
        {"app.hex", hex, hex_info},
        {"app.ihx", hex, hex_info},  // by its content
        {"broken.hex", ZERO_AND_DIGITS, {ZERO_AND_DIGITS_LINE, true}},  // by its name
        {"unplaced.hex", ":00000001FF\n", {"Размер: 0 Б   CRC: FFFFFFFF   (образ из Intel HEX)   (возможна несовместимость)",
                                          true, FirmwareFormat::intel_hex}},
        {"misplaced.hex", ":020000040800F2\n:0100000000FF\n:00000001FF\n",
         {"Intel HEX, строка 2: данные вне области приложения: 0x08000000 (ожидалось 0x08006000..0x0801dfff).", true,
          FirmwareFormat::intel_hex}},
    };
    for (const auto& c : cases) {
        const QString path = put(other, c.name, c.content);
        FirmwareFileCard card;
        card.take_browsed(path, work, base);
        EXPECT_EQ(card.firmware_path, path) << c.name;
        EXPECT_EQ(card.position, -1) << c.name;
        EXPECT_EQ(card.choices, QStringList{"newest.bin"}) << c.name;
        EXPECT_EQ(card.file_info, c.info) << c.name;
        card.refresh(work, base);
        EXPECT_EQ(card.firmware_path, path) << c.name;
        card.pick(0);
        EXPECT_EQ(card.firmware_path, newest) << c.name;
    }
}

TEST_F(FirmwareFolders, BrowsingToABinFileSelectsItByItsNormalPath)
{
    put(work, "newest.bin", {}, 9'000'000);
    const QString chosen = put(other, "pick.bin", fitting_image(), 1'000'000);

    FirmwareFileCard card;
    // The folder sub is not created, so the path has to be cleaned as text before it can equal the
    // listed entry. newest.bin must not take the choice.
    card.take_browsed(other + "/./sub/../pick.bin", work, base);
    EXPECT_EQ(card.firmware_path, chosen);
    EXPECT_EQ(card.firmware_choice(), "pick.bin");
    EXPECT_EQ(card.fw_files[card.position].path, chosen);
}

TEST_F(FirmwareFolders, AFolderNamedLikeAFirmwareFileIsListedButUnreadable)
{
    const QString folder = put(work, "x.bin/");
    FirmwareFileCard card;
    card.refresh(work, base);
    EXPECT_EQ(card.choices, QStringList{"x.bin"});
    EXPECT_EQ(card.firmware_path, folder);
    EXPECT_TRUE(card.file_info.is_problem);
#ifdef Q_OS_UNIX
    // The system's reason in Russian, not a text of the toolkit's own.
    EXPECT_EQ(card.file_info.text, QStringLiteral("Не удалось прочитать файл: Это каталог"));
#else
    EXPECT_TRUE(card.file_info.text.startsWith("Не удалось прочитать файл: "));
    EXPECT_GT(card.file_info.text.size(), QString("Не удалось прочитать файл: ").size());
#endif
}

TEST_F(FirmwareFolders, FileInfoLineOfSizeCrcAndImageCheck)
{
    // The fitting table comes first. After it the byte at offset n is n * 7 + 3 modulo 256, so
    // offset 8 holds 59.
    QByteArray large = fitting_image();
    for (int i = 0; large.size() < 200000; ++i)
        large.append(static_cast<char>((i + 8) * 7 + 3));

    const struct {
        const char* name;
        QByteArray content;
        FileInfoLine expected;
    } cases[] = {
        {"empty.bin", {}, {"Размер: 0 Б   CRC: FFFFFFFF   (возможна несовместимость)", true}},
        {"fits.bin", fitting_image(), {"Размер: 8 Б   CRC: E8648AEE", false}},
        {"zero_and_digits.bin", ZERO_AND_DIGITS, {ZERO_AND_DIGITS_LINE, true}},
        {"digits.bin", "123456789",
         {"похоже на текст, а не на прошивку: в файле только печатные знаки и переводы строк. Файл Intel HEX или "
          "S-record должен начинаться с целой записи своего формата.",
          true}},
        {"several_chunks.bin", large, {"Размер: 200000 Б   CRC: C7F03A24", false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firmware_file_info(put(work, c.name, c.content)), c.expected) << c.name;

    const FileInfoLine missing = firmware_file_info(work + "/missing.bin");
    EXPECT_TRUE(missing.is_problem);
    EXPECT_TRUE(missing.text.startsWith("Не удалось прочитать файл: "));
}

#ifdef __linux__
// Describes the file with an address space only 64 MiB larger than what
// the process uses now, far less than the file holds, so reading it whole
// fails. Exits 0 when the line is the expected one.
[[noreturn]] void describe_in_limited_memory(const QString& path, const FileInfoLine& expected)
{
    // Exit code 2 means that the limit could not be set, and 1 that the line was different. _Exit
    // ends the process without running destructors or exit handlers.
    if (!limit_address_space_to_current_plus(64u << 20))
        std::_Exit(2);
    const FileInfoLine info = firmware_file_info(path);
    if (info == expected)
        std::_Exit(0);
    std::fprintf(stderr, "%s\n", info.text.toUtf8().constData());
    std::_Exit(1);
}

TEST(FirmwareFileInfoDeathTest, AFileFarLargerThanTheFreeAddressSpaceIsDescribed)
{
    constexpr qint64 SIZE = (512LL << 20) + 12345;  // not a whole number of read pieces
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("huge.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(SIZE));  // sparse: no disk space is used
    file.close();

    // The expected checksum is worked out over zeros, as the resized file reads. After 512 full
    // pieces of 1 MiB, 12345 bytes are left; the last subtraction takes the signed counter below
    // zero, which ends the loop.
    std::vector<std::uint8_t> zeros(1 << 20);
    std::uint32_t crc = CRC32_INIT;
    for (qint64 left = SIZE; left > 0; left -= static_cast<qint64>(zeros.size()))
        crc = crc32(crc, std::span(zeros).first(static_cast<std::size_t>(std::min<qint64>(left, zeros.size()))));
    const FileInfoLine expected{"Размер: " + QString::fromStdString(std::to_string(SIZE)) + " Б   CRC: "
                                    + QString::fromStdString(hex_upper(crc, 8)) + "   (возможна несовместимость)",
                                true};

    // EXPECT_EXIT runs the call in a child process, so the limit and the exit do not touch the
    // process running the tests.
    EXPECT_EXIT(describe_in_limited_memory(path, expected), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
