#pragma once

// The base directory and the window icon lookup.

#include <QImage>

#include <optional>
#include <string>
#include <vector>

class QWidget;

// The folder that holds the running executable, with native separators.
std::string _get_base_dir();

// The packaged data directory: the Qt resources compiled into each program
// (see autopilot/resources and transmitter/resources).
inline constexpr const char* PACKAGED_DATA_DIR = ":/packaged";

// One icon candidate: a path relative to the packaged data directory or to
// the base directory. Paths ending in ".png" are PNG images, all others
// Windows icon files.
struct IconCandidate {
    enum class Place { packaged, base };
    Place place;
    std::string relative_path;  // '/'-separated
};

inline const std::vector<IconCandidate> AUTOPILOT_ICON_CANDIDATES{
    {IconCandidate::Place::packaged, "STM_Tavro_Loader.ico"},
    {IconCandidate::Place::base, "STM_Tavro_Loader.ico"},
};

inline const std::vector<IconCandidate> TRANSMITTER_ICON_CANDIDATES{
    {IconCandidate::Place::packaged, "halvek.ico"},
    {IconCandidate::Place::base, "halvek.ico"},
    {IconCandidate::Place::base, "Generator_Halvek/halvek.ico"},
    {IconCandidate::Place::base, "Quellan_Loader.ico"},
    {IconCandidate::Place::base, "icon.ico"},
    {IconCandidate::Place::base, "logo.ico"},
    {IconCandidate::Place::base, "halvek.png"},
    {IconCandidate::Place::base, "Generator_Halvek/halvek.png"},
};

// The candidate the lookup used.
struct ChosenIcon {
    std::string path;  // the folder and the relative path joined with '/'
    QImage image;      // RGBA pixels of a PNG candidate; null for an icon file
};

// Tries the candidates in order and gives `root` the first usable one as its
// icon: an existing regular file (symbolic links followed) that Qt really
// decodes. A PNG becomes RGBA8888 and also the application's default icon.
// Packaged candidates are skipped when `packaged_dir` is empty. Every
// failure is silent; without a usable candidate `root` keeps its icon and
// the result is empty. The caller keeps the returned image for the window.
std::optional<ChosenIcon> set_window_icon(QWidget* root, const std::vector<IconCandidate>& candidates,
                                          const std::optional<std::string>& packaged_dir,
                                          const std::string& base_dir);

// The same over PACKAGED_DATA_DIR and _get_base_dir().
std::optional<ChosenIcon> set_window_icon(QWidget* root, const std::vector<IconCandidate>& candidates);
