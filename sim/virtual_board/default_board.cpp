// Part of the preloadable library only: the real program finds one board in
// its bootloader, which starts its application once it has a verified image.
//
// With VIRTUAL_BOARD_PLUG_FILE set to a path, a second board
// ("virtual-board-1", serial VB000002) is plugged in while a file exists at
// that path and unplugged when it is removed, so a person can try how the
// window follows boards that come and go: `touch` the file, then `rm` it.

#include "virtual_board.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

constexpr const char* PLUGGABLE_PATH = "virtual-board-1";

void follow_plug_file(std::filesystem::path plug_file)
{
    bool plugged = false;
    for (;;) {
        std::error_code ignored;
        const bool wanted = std::filesystem::exists(plug_file, ignored);
        if (wanted && !plugged)
            virtual_board::attach({.path = PLUGGABLE_PATH, .serial_number = "VB000002"});
        else if (!wanted && plugged)
            virtual_board::detach(PLUGGABLE_PATH);
        plugged = wanted;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

const bool default_board_attached = [] {
    virtual_board::attach({.path = "virtual-board-0", .serial_number = "VB000001"});
    if (const char* plug_file = std::getenv("VIRTUAL_BOARD_PLUG_FILE"); plug_file && *plug_file)
        std::thread(follow_plug_file, std::filesystem::path(plug_file)).detach();
    return true;
}();

}  // namespace
