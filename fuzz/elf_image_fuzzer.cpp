// libFuzzer target: any bytes as an ELF file, read for a window shaped like
// the transmitter's (with its alias at the core's flash base). Must never
// crash, leak or read past the input, and an image it gives never outgrows
// the window.

#include "c_format.h"
#include "elf_image.h"

#include <cstdlib>

namespace {

std::string address_text(std::uint32_t address)
{
    return "0x" + hex_lower(address, 4);
}

const FlashWindow WINDOW{0x1800, 0xFFFF, 0x08001800, address_text, "области", "0x1800..0xffff"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const PlacedImage placed = read_elf_image({data, size}, WINDOW);
    if (placed.refusal ? !placed.image.empty() || placed.refusal->empty() : placed.image.size() > WINDOW.size())
        std::abort();
    return 0;
}
