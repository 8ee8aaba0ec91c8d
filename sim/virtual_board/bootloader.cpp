#include "bootloader.h"

#include <algorithm>

namespace virtual_board {

namespace {

std::uint32_t read_le32(std::span<const std::uint8_t> bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
        | std::uint32_t(bytes[3]) << 24;
}

// Bit by bit, so that it checks the loader's table-driven CRC independently:
// reflected polynomial 0xEDB88320, register from 0xFFFFFFFF, no final inversion.
std::uint32_t board_crc32(std::span<const std::uint8_t> data)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

std::size_t reports_for(std::uint32_t length)
{
    return (length + Bootloader::REPORT_SIZE - 1) / Bootloader::REPORT_SIZE;
}

}  // namespace

void Bootloader::receive(std::span<const std::uint8_t> buffer)
{
    // hidapi hands the first byte on as the report ID; this device has no
    // numbered reports, so anything but ID 0 followed by 64 bytes is garbled.
    if (buffer.size() != REPORT_SIZE + 1 || buffer[0] != 0 || (header_seen_ && complete())) {
        ++malformed_reports_;
        return;
    }
    const auto report = buffer.subspan(1);
    if (!header_seen_) {
        header_seen_ = true;
        announced_length_ = read_le32(report.subspan(0, 4));
        announced_crc_ = read_le32(report.subspan(4, 4));
        return;
    }
    data_.insert(data_.end(), report.begin(), report.end());
}

std::vector<std::uint8_t> Bootloader::image() const
{
    const std::size_t length = std::min<std::size_t>(announced_length_, data_.size());
    return {data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(length)};
}

bool Bootloader::complete() const
{
    return header_seen_ && data_.size() == reports_for(announced_length_) * REPORT_SIZE;
}

bool Bootloader::verified() const
{
    return complete() && malformed_reports_ == 0 && board_crc32(image()) == announced_crc_;
}

}  // namespace virtual_board
