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

    bool header_seen() const { return header_seen_; }
    std::uint32_t announced_length() const { return announced_length_; }
    std::uint32_t announced_crc() const { return announced_crc_; }
    // The payload of every data report, zero fill included.
    const std::vector<std::uint8_t>& data() const { return data_; }
    // The announced number of image bytes, without the fill.
    std::vector<std::uint8_t> image() const;
    // Reports with a wrong ID or size, and reports past the announced image.
    int malformed_reports() const { return malformed_reports_; }
    // Every data report the header announced has arrived.
    bool complete() const;
    // Complete, well framed, and the CRC-32 of the image matches the header.
    bool verified() const;

private:
    bool header_seen_ = false;
    std::uint32_t announced_length_ = 0;
    std::uint32_t announced_crc_ = 0;
    std::vector<std::uint8_t> data_;
    int malformed_reports_ = 0;
};

}  // namespace virtual_board
