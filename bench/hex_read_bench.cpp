// Time to read a full 96 KB board image from Intel HEX: the parse alone, and
// the whole flash press's read (open, read, parse, place, inspect).
//   build/bench/hex_read_bench [rounds]

#include "c_format.h"
#include "firmware_image.h"
#include "flash_request.h"
#include "intel_hex.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// `image` from START_APPLICATION_ADDR as Intel HEX: an address record per
// 64 KB, 16 data bytes a record, CR LF line breaks.
std::string hex_text(const std::vector<std::uint8_t>& image)
{
    // Takes a record's bytes in order (data length, address high, address low, type, data) and
    // adds the colon, the checksum and the line break.
    const auto line = [](std::vector<std::uint8_t> fields) {
        std::uint8_t sum = 0;
        std::string text = ":";
        for (const std::uint8_t byte : fields) {
            sum = static_cast<std::uint8_t>(sum + byte);
            text += hex_upper(byte, 2);
        }
        // The checksum is the negated sum, so that all bytes of a record add up to 0 modulo 256.
        // The fields 02 00 00 04 08 00 add up to 0x0E, so their record ends in F2.
        return text + hex_upper(static_cast<std::uint8_t>(-sum), 2) + "\r\n";
    };
    std::string text;
    for (std::size_t at = 0; at < image.size(); at += 16) {
        const std::uint32_t address = START_APPLICATION_ADDR + static_cast<std::uint32_t>(at);
        // A data record holds only the low 16 bits of its address; the upper half comes from the
        // last type 4 record. One is therefore needed at the start and at each 64 KB boundary. The
        // test meets a boundary only if the start address is a multiple of 16, as `at` moves in
        // steps of 16.
        if (at == 0 || (address & 0xFFFF) == 0)
            text += line({2, 0, 0, 4, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)});
        // The last record may be shorter: 40 bytes give records of 16, 16 and 8.
        const std::size_t count = std::min<std::size_t>(16, image.size() - at);
        std::vector<std::uint8_t> fields{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(address >> 8),
                                         static_cast<std::uint8_t>(address), 0};
        fields.insert(fields.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                      image.begin() + static_cast<std::ptrdiff_t>(at + count));
        text += line(fields);
    }
    // The end record has no data, and 01 + FF is 0 modulo 256. An empty image gives this record
    // alone.
    return text + ":00000001FF\r\n";
}

// Milliseconds of each of `rounds` runs of `run`, sorted.
std::vector<double> timed(int rounds, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Needs a sorted list with at least one time, as timed() returns for one round or more. Of 200
// times the median is the one at index 100, the upper of the middle two.
void print(const char* what, const std::vector<double>& times)
{
    std::printf("%-34s median %.3f ms, fastest %.3f ms, slowest %.3f ms\n", what, times[times.size() / 2],
                times.front(), times.back());
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    // The fixed seed gives the same image in every run, so timings of different runs compare.
    std::mt19937 generator(1);
    std::vector<std::uint8_t> image(MAX_FIRMWARE_SIZE);
    for (std::uint8_t& byte : image)
        byte = static_cast<std::uint8_t>(generator());
    const std::uint8_t vectors[] = {0x00, 0x50, 0x00, 0x20, 0x31, 0x61, 0x00, 0x08};
    std::copy(std::begin(vectors), std::end(vectors), image.begin());

    const std::string text = hex_text(image);
    const std::vector<std::uint8_t> content(text.begin(), text.end());
    QTemporaryDir dir;
    const QString path = dir.filePath("app.hex");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        return 1;
    // QFile buffers its writes; closing puts the whole text in the file before read_board_firmware
    // opens it by path.
    file.close();

    // Both must give the image back, or the timing means nothing.
    if (read_intel_hex(content, BOARD_FLASH_WINDOW).image != image || read_board_firmware(path).image != image) {
        std::fprintf(stderr, "the HEX text does not give the image back\n");
        return 1;
    }
    std::printf("%zu byte image as %zu bytes of Intel HEX, %d rounds\n", image.size(), text.size(), rounds);
    print("parse and place (in memory)", timed(rounds, [&] { read_intel_hex(content, BOARD_FLASH_WINDOW); }));
    // The check above has already read this file once, so no timed round is its first read.
    print("flash press read (file)", timed(rounds, [&] { read_board_firmware(path); }));
    return 0;
}
