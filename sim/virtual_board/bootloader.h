#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace virtual_board {

// What the board's bootloader made of the output reports it was sent: a
// report-ID byte 0 and 64 report bytes each, first a header (image length
// and CRC-32, little-endian), then the image in 64-byte pieces.
class Bootloader {
public:
    static constexpr std::size_t REPORT_SIZE = 64;

    // Takes one buffer as hid_write was given it.
    void receive(std::span<const std::uint8_t> buffer);

    // The payload of every data report, zero fill included.
    const std::vector<std::uint8_t>& data() const { return data_; }
    // The announced number of image bytes, without the fill.
    std::vector<std::uint8_t> image() const;
    // Every data report the header announced arrived, no report had a wrong
    // ID or size or came past the image, and the image's CRC-32 matches.
    bool verified() const;

private:
    bool complete() const;

    bool header_seen_ = false;
    std::uint32_t announced_length_ = 0;
    std::uint32_t announced_crc_ = 0;
    std::vector<std::uint8_t> data_;
    int malformed_reports_ = 0;  // wrong ID or size, or past the announced image
};

}  // namespace virtual_board
