// Part of the preloadable library only: the real program finds one board in
// its bootloader, which starts its application once it has a verified image.

#include "virtual_board.h"

namespace {

const bool default_board_attached = [] {
    virtual_board::attach({.path = "virtual-board-0", .serial_number = "VB000001"});
    return true;
}();

}  // namespace
