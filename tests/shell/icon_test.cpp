/*
 * Puts icon files, good and bad, into temporary folders, lets set_window_icon choose among the
 * candidates, and compares the returned path and the icon the window then shows. Most lookups run
 * through a fixture that holds a packaged folder, a program folder and a window. A chosen PNG also
 * becomes the icon of the whole application, so the fixture clears that shared state around each
 * of its tests. Separate tests cover the image formats, the icons compiled in as resources and the
 * program's base folder.
 */
#include "icon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Two folders standing for the packaged data directory and the folder of
// the program, with helpers to put icon files into them.
class IconLookupTest : public ::testing::Test {
protected:
    QTemporaryDir packaged;
    QTemporaryDir base;
    // Held by pointer so that a test can swap in a fresh window.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();

    // The application's icon outlives a test, and a window without an icon of its own reports it;
    // a leftover would spoil the isNull checks.
    void SetUp() override { QApplication::setWindowIcon(QIcon()); }
    void TearDown() override { QApplication::setWindowIcon(QIcon()); }

    // Creates missing parent folders first. A failed ASSERT leaves this helper alone, and the
    // calling test runs on with a failure recorded.
    static void write_image(const QString& path, const QImage& image, const char* format)
    {
        QDir().mkpath(QFileInfo(path).path());
        QImageWriter writer(path, format);
        ASSERT_TRUE(writer.write(image)) << path.toStdString();
    }

    static QImage solid(QColor color, int size = 32)
    {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(color);
        return image;
    }

    static void write_ico(const QString& path, QColor color = Qt::blue) { write_image(path, solid(color), "ico"); }

    static void write_garbage(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const char garbage[] = "\0\0\1\0\1\0 this is not an icon";  // an icon header, then text
        // The text starts with zero bytes, so its length comes from sizeof, less the terminating
        // zero; strlen would give 0.
        file.write(garbage, sizeof garbage - 1);
    }

    // Without a packaged folder the lookup gets nullopt, not an empty path.
    std::optional<ChosenIcon> lookup(const std::vector<IconCandidate>& candidates, bool with_packaged = true)
    {
        const std::optional<std::string> packaged_dir =
            with_packaged ? std::optional<std::string>(packaged.path().toStdString()) : std::nullopt;
        return set_window_icon(root.get(), candidates, packaged_dir, base.path().toStdString());
    }

    std::string in_base(const char* name) const { return base.filePath(QString::fromUtf8(name)).toStdString(); }
    std::string in_packaged(const char* name) const
    {
        return packaged.filePath(QString::fromUtf8(name)).toStdString();
    }

    QColor window_icon_color() const
    {
        // The test icons are of one colour, so a pixel in the middle identifies the file whatever
        // scaling took place.
        return root->windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8);
    }
};

// The other tests write and read both formats; this one tells a missing image plugin apart from a
// wrong lookup.
TEST(IconSupport, QtReadsAndWritesWindowsIconFiles)
{
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("ico"));
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("png"));
}

// The icons the programs carry in their packaged data directory (compiled
// into this test from the programs' resource files).
TEST(PackagedIcons, AreUsedFirstAndHoldFourSizes)
{
    // Nothing can be found beside the program, so the icon has to come from the packaged
    // resources.
    QTemporaryDir empty_base;
    struct Case {
        const std::vector<IconCandidate>* candidates;
        const char* path;
    };
    for (const Case& c : {Case{&AUTOPILOT_ICON_CANDIDATES, ":/packaged/STM_Tavro_Loader.ico"},
                          Case{&TRANSMITTER_ICON_CANDIDATES, ":/packaged/halvek.ico"}}) {
        QWidget root;
        const auto chosen = set_window_icon(&root, *c.candidates, std::string(PACKAGED_DATA_DIR),
                                            empty_base.path().toStdString());
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->path, c.path);

        QImageReader reader(QString::fromUtf8(c.path), "ico");
        std::vector<int> sizes;
        // An .ico file holds several images; each is read in stored order, so the expected list
        // fixes the order as well as the sizes.
        for (int i = 0; i < reader.imageCount(); ++i) {
            ASSERT_TRUE(reader.jumpToImage(i));
            const QImage image = reader.read();
            EXPECT_EQ(image.width(), image.height());
            sizes.push_back(image.width());
        }
        EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256})) << c.path;
    }
}

TEST(BaseDir, IsTheFolderOfTheExecutableWhateverTheWorkingFolder)
{
    const QString expected = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    EXPECT_EQ(_get_base_dir(), expected.toStdString());
    // The old working folder is restored before the temporary one is deleted, and the second call
    // shows the answer did not depend on either.
    QDir::setCurrent(before);
    EXPECT_EQ(_get_base_dir(), expected.toStdString());
}

TEST_F(IconLookupTest, UsablePackagedIconWinsOverTheOneBesideTheProgram)
{
    // Same name, different colours: the colour proves which file was really loaded, beside the
    // path that is returned.
    write_ico(packaged.filePath("halvek.ico"), Qt::red);
    write_ico(base.filePath("halvek.ico"), Qt::blue);
    const auto chosen = lookup(TRANSMITTER_ICON_CANDIDATES);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, in_packaged("halvek.ico"));
    // The image is filled for a PNG, as the palette test below shows, and stays null for an .ico
    // file.
    EXPECT_TRUE(chosen->image.isNull());
    EXPECT_EQ(window_icon_color(), QColor(Qt::red));
    EXPECT_TRUE(QApplication::windowIcon().isNull());  // an icon file is for this window only
}

TEST_F(IconLookupTest, RefusedPackagedIconFallsThroughToTheProgramFolder)
{
    write_garbage(packaged.filePath("STM_Tavro_Loader.ico"));
    write_ico(base.filePath("STM_Tavro_Loader.ico"));
    const auto chosen = lookup(AUTOPILOT_ICON_CANDIDATES);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, in_base("STM_Tavro_Loader.ico"));
}

TEST_F(IconLookupTest, WithoutAPackagedFolderItIsNeverConsulted)
{
    // This file would win if the packaged folder were looked at.
    write_ico(packaged.filePath("halvek.ico"));
    write_ico(base.filePath("icon.ico"));
    const auto chosen = lookup(TRANSMITTER_ICON_CANDIDATES, false);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, in_base("icon.ico"));
}

TEST_F(IconLookupTest, DamagedIconIsSkippedForTheNextUsableOne)
{
    // Two files are refused by their content although their names fit; icon.ico then wins over
    // logo.ico, which is usable too but comes later.
    write_garbage(base.filePath("halvek.ico"));
    write_image(base.filePath("Quellan_Loader.ico"), solid(Qt::green), "png");  // not a Windows icon
    write_ico(base.filePath("icon.ico"), Qt::blue);
    write_ico(base.filePath("logo.ico"), Qt::red);
    const auto chosen = lookup(TRANSMITTER_ICON_CANDIDATES);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, in_base("icon.ico"));
    EXPECT_EQ(window_icon_color(), QColor(Qt::blue));
}

TEST_F(IconLookupTest, FolderBearingACandidateNameIsSkipped)
{
    ASSERT_TRUE(QDir(base.path()).mkdir("logo.ico"));
    // The icon inside makes the folder tempting, yet the lookup goes on to the PNG.
    write_ico(base.filePath("logo.ico/icon.ico"));
    write_image(base.filePath("halvek.png"), solid(Qt::green), "png");
    const auto chosen = lookup(TRANSMITTER_ICON_CANDIDATES);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, in_base("halvek.png"));
}

TEST_F(IconLookupTest, SymbolicLinkToAnIconIsFollowed)
{
    write_ico(base.filePath("elsewhere.ico"));
    if (!QFile::link(base.filePath("elsewhere.ico"), base.filePath("icon.ico")))
        GTEST_SKIP() << "no symbolic links here";
    const auto chosen = lookup(TRANSMITTER_ICON_CANDIDATES);
    ASSERT_TRUE(chosen);
    // The path returned is that of the link, not of its target.
    EXPECT_EQ(chosen->path, in_base("icon.ico"));
}

TEST_F(IconLookupTest, PaletteOrGreyPngBecomesRgbaAndTheApplicationDefault)
{
    QImage palette_image(16, 16, QImage::Format_Indexed8);
    // Index 0, which fills the image, is the dark green, so a lost colour table would show in the
    // pixel comparison.
    palette_image.setColorTable({qRgb(0, 128, 0), qRgb(255, 255, 255)});
    palette_image.fill(0);
    QImage grey_image(16, 16, QImage::Format_Grayscale8);
    grey_image.fill(QColor(128, 128, 128));

    for (const QImage& source : {palette_image, grey_image}) {
        SCOPED_TRACE(source.format());
        QTemporaryDir folder;
        write_image(folder.filePath("Generator_Halvek/halvek.png"), source, "png");
        // A fresh window each round, so the icon of the round before cannot satisfy the check.
        root = std::make_unique<QWidget>();
        const auto chosen = set_window_icon(root.get(), TRANSMITTER_ICON_CANDIDATES, std::nullopt,
                                            folder.path().toStdString());
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->path, folder.filePath("Generator_Halvek/halvek.png").toStdString());
        EXPECT_EQ(chosen->image.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(chosen->image.pixelColor(3, 3), source.pixelColor(3, 3));
        EXPECT_FALSE(root->windowIcon().isNull());
        // Created after the lookup and never given an icon, so what it shows is the application's
        // default.
        QWidget later;
        EXPECT_EQ(later.windowIcon().pixmap(16, 16).toImage().pixelColor(3, 3), source.pixelColor(3, 3));
    }
}

TEST_F(IconLookupTest, UnreadablePngIsSkippedSilently)
{
    // The bytes begin like an icon and are no PNG; the search moves on to the next PNG candidate
    // in a subfolder.
    write_garbage(base.filePath("halvek.png"));
    write_image(base.filePath("Generator_Halvek/halvek.png"), solid(Qt::green), "png");
    const auto chosen = lookup(TRANSMITTER_ICON_CANDIDATES);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, in_base("Generator_Halvek/halvek.png"));
}

TEST_F(IconLookupTest, AutopilotWithARefusedIconKeepsTheDefaultAndTriesNoOtherName)
{
    write_garbage(base.filePath("STM_Tavro_Loader.ico"));
    // Both files are usable, and the transmitter's list would accept either; the autopilot's list
    // must not reach them.
    write_ico(base.filePath("icon.ico"));
    write_ico(base.filePath("halvek.ico"));
    EXPECT_FALSE(lookup(AUTOPILOT_ICON_CANDIDATES));
    EXPECT_TRUE(root->windowIcon().isNull());
}

TEST_F(IconLookupTest, NothingUsableLeavesTheDefaultIcon)
{
    EXPECT_FALSE(lookup(TRANSMITTER_ICON_CANDIDATES));
    EXPECT_TRUE(root->windowIcon().isNull());
    // A failed lookup must leave the application's default untouched as well as the window.
    EXPECT_TRUE(QApplication::windowIcon().isNull());
}

}  // namespace
