// libFuzzer target: any bytes as an ELF file. Must never crash, leak or read
// past the input, and an image it gives never outgrows the window.

#include "elf_image.h"
#include "fuzz_window.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check_placed(read_elf_image({data, size}, FUZZ_WINDOW));
    return 0;
}
