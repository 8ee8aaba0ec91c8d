#pragma once

// The window the firmware file targets read for: shaped like the
// transmitter's, with its alias at the core's flash base, and the check
// every reading must pass.

#include "c_format.h"
#include "flash_window.h"

#include <cstdlib>

inline std::string fuzz_address_text(std::uint64_t address)
{
    return "0x" + hex_lower(address, 4);
}

inline const FlashWindow FUZZ_WINDOW{0x1800, 0xFFFF, 0x08001800, fuzz_address_text, "области", "0x1800..0xffff"};

// A refusal has a text and no image; an image never outgrows the window.
inline void check_placed(const PlacedImage& placed)
{
    if (placed.refusal ? !placed.image.empty() || placed.refusal->empty() : placed.image.size() > FUZZ_WINDOW.size())
        std::abort();
}
