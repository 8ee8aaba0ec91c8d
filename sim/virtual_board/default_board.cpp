// Part of the preloadable library only: the real program finds one board in
// its bootloader, which starts its application once it has a verified image.
//
// With VIRTUAL_BOARD_PLUG_DIR set to a folder, that folder decides instead
// which boards are plugged in: one board per file in it, the file's name
// being the board's path and serial number, plugged in when the file appears
// and unplugged when it goes. So a person can try how the window follows
// boards that come and go, with `touch` and `rm`.
//
// With VIRTUAL_BOARD_TIMES naming a file, every close of a board rewrites
// that file with the time stamp of each report received so far, in
// microseconds, one a line, so the pacing of the real program's update can be
// measured from outside it.

#include "virtual_board.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

std::set<std::string> file_names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// Plugs in and unplugs boards until they match the folder's files.
void match_plug_folder(const std::filesystem::path& folder, std::set<std::string>& plugged)
{
    const std::set<std::string> wanted = file_names(folder);
    for (const std::string& name : plugged)
        if (!wanted.contains(name))
            virtual_board::detach(name);
    for (const std::string& name : wanted)
        if (!plugged.contains(name))
            virtual_board::attach({.path = name, .serial_number = name});
    plugged = wanted;
}

void follow_plug_folder(const std::filesystem::path& folder, std::set<std::string> plugged)
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        match_plug_folder(folder, plugged);
    }
}

void write_report_times(const char* file_name)
{
    std::ofstream out(file_name, std::ios::trunc);
    for (const virtual_board::ReportRecord& report : virtual_board::reports())
        out << std::chrono::duration_cast<std::chrono::microseconds>(report.written_at.time_since_epoch()).count()
            << '\n';
}

const bool default_board_attached = [] {
    if (const char* folder = std::getenv("VIRTUAL_BOARD_PLUG_DIR"); folder && *folder) {
        // The boards of the folder are there before the program's first listing.
        std::set<std::string> plugged;
        match_plug_folder(folder, plugged);
        std::thread(follow_plug_folder, std::filesystem::path(folder), std::move(plugged)).detach();
    }
    else
        virtual_board::attach({.path = "virtual-board-0", .serial_number = "VB000001"});
    if (const char* file_name = std::getenv("VIRTUAL_BOARD_TIMES"); file_name && *file_name)
        virtual_board::on_close([file_name] { write_report_times(file_name); });
    return true;
}();

}  // namespace
