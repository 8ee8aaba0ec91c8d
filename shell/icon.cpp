/*
 * Finds the first usable icon among candidate paths and sets it on a window. set_window_icon joins
 * each candidate with its folder and passes the path to try_candidate, whose first non-empty
 * result ends the search. Icon files and PNG files take separate branches there, and only the PNG
 * branch returns pixels and changes the application's default icon.
 */
#include "icon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

namespace {

// A Windows icon file that Qt's ICO reader really decodes; a file of
// another format under an .ico name is refused as well.
bool is_usable_icon_file(const QString& path)
{
    QImageReader reader(path, "ico");
    // With detection left on, the reader could go by the content and decode another format under
    // the .ico name.
    reader.setAutoDetectImageFormat(false);
    return !reader.read().isNull();
}

std::optional<QImage> read_rgba_image(const QString& path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.format() != QImage::Format_RGBA8888)
        image = image.convertToFormat(QImage::Format_RGBA8888);
    // The conversion returns a null image when it cannot allocate the result, so the check is made
    // a second time.
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<ChosenIcon> try_candidate(QWidget* root, const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    // The comparison is case-sensitive: a name ending in .PNG takes the icon file branch.
    if (!path.endsWith(QLatin1String(".png"))) {
        if (!is_usable_icon_file(path))
            return std::nullopt;
        root->setWindowIcon(QIcon(path));
        return ChosenIcon{path.toStdString(), {}};
    }
    std::optional<QImage> image = read_rgba_image(path);
    if (!image)
        return std::nullopt;
    const QIcon icon(QPixmap::fromImage(*image));
    if (icon.isNull())
        return std::nullopt;
    root->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    return ChosenIcon{path.toStdString(), *image};
}

}  // namespace

std::string _get_base_dir()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

std::optional<ChosenIcon> set_window_icon(QWidget* root, const std::vector<IconCandidate>& candidates,
                                          const std::optional<std::string>& packaged_dir,
                                          const std::string& base_dir)
{
    for (const IconCandidate& candidate : candidates) {
        const bool packaged = candidate.place == IconCandidate::Place::packaged;
        // Must come before the dereference below, which relies on packaged_dir holding a value for
        // packaged candidates.
        if (packaged && (!packaged_dir || packaged_dir->empty()))
            continue;
        const std::string& folder = packaged ? *packaged_dir : base_dir;
        // A base_dir of C:\Loader and the relative path icon.ico give C:\Loader/icon.ico; Qt
        // accepts such mixed separators on Windows.
        const QString path = QString::fromStdString(folder + "/" + candidate.relative_path);
        if (auto chosen = try_candidate(root, path))
            return chosen;
    }
    return std::nullopt;
}

std::optional<ChosenIcon> set_window_icon(QWidget* root, const std::vector<IconCandidate>& candidates)
{
    return set_window_icon(root, candidates, std::string(PACKAGED_DATA_DIR), _get_base_dir());
}
