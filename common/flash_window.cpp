/*
 * Gathers the bytes that firmware files give for addresses into one buffer laid out like the flash
 * window. An address is first turned into a window offset, then the whole block is checked for
 * range and for conflicts, and it is copied after both checks, so a refused block leaves the image
 * as it was. Taking the image moves the buffer out and therefore comes last.
 */
#include "flash_window.h"
#include "user_text.h"

#include <algorithm>

std::string FlashImage::expected_addresses() const
{
    if (window_.alias_expected.empty())
        return window_.expected;
    return filled(user_text("FlashWindow", "%1 или %2"), {window_.expected, window_.alias_expected});
}

// Keeps a reference to `window`, which must outlive this object.
FlashImage::FlashImage(const FlashWindow& window)
    : window_(window), bytes_(window.size(), 0xFF), given_(window.size(), false)
{
}

std::optional<std::size_t> FlashImage::offset_of(std::uint64_t address) const
{
    if (address >= window_.first && address <= window_.last)
        return static_cast<std::size_t>(address - window_.first);
    if (window_.alias_first != 0 && address >= window_.alias_first && address - window_.alias_first < window_.size())
        return static_cast<std::size_t>(address - window_.alias_first);
    return std::nullopt;
}

std::optional<std::string> FlashImage::place(std::uint64_t address, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    const std::optional<std::size_t> start = offset_of(address);
    // The bytes run on from `address` as far as the window does; the first
    // one beyond is the first outside.
    const std::uint64_t outside = !start ? address : address + (window_.size() - *start);
    // Comparing with the room left cannot overflow. In 0x08006000..0x0801dfff, 16 bytes at
    // 0x0801dff8 have room for 8, so 0x0801e000 is named as outside.
    if (!start || bytes.size() > window_.size() - *start)
        return filled(user_text("FlashWindow", "данные вне %1: %2 (ожидалось %3)."),
                      {user_text("FlashWindow", window_.name), window_.write_address(outside), expected_addresses()});

    // Offsets are compared, so a byte given at the alias also conflicts with one given at the main
    // address.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (given_[*start + i] && bytes_[*start + i] != bytes[i])
            return filled(user_text("FlashWindow", "по адресу %1 уже задан другой байт."),
                          {window_.write_address(address + i)});
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(*start));
    std::fill_n(given_.begin() + static_cast<std::ptrdiff_t>(*start), bytes.size(), true);
    end_ = std::max(end_, *start + bytes.size());
    return std::nullopt;
}

std::vector<std::uint8_t> FlashImage::take()
{
    bytes_.resize(end_);
    return std::move(bytes_);
}
