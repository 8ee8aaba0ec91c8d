// libFuzzer target: any bytes as a Motorola S-record file. Must never crash,
// leak or read past the input, and an image it gives never outgrows the
// window.

#include "fuzz_window.h"
#include "motorola_srec.h"
#include "text_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> content(data, size);
    first_record(content, is_motorola_srecord);
    check_placed(read_motorola_srec(content, FUZZ_WINDOW));
    return 0;
}
