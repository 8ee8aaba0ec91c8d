#pragma once

// Where a device takes its image, and the image that a file carrying
// addresses (Intel HEX, ELF) gives for it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct FlashWindow {
    std::uint32_t first = 0;  // the image's byte 0 is written here
    std::uint32_t last = 0;   // inclusive
    // Another address of `first` when the device's flash is also reached from
    // the core's own flash base; the window's bytes are then accepted there
    // too and placed the same way. 0 when there is none.
    std::uint32_t alias_first = 0;
    // An address as the device's texts write it, whole: a file may name
    // addresses beyond 32 bits.
    std::string (*write_address)(std::uint64_t address) = nullptr;
    // The window in refusal texts: "области приложения", a text of the code
    // translated in the context "FlashWindow", and the accepted addresses,
    // "0x08006000..0x0801dfff", with those at the alias when there is one.
    const char* name = "";
    std::string expected;
    std::string alias_expected = {};

    std::size_t size() const { return std::size_t{last} - first + 1; }
};

// The image to write, or why the file gives none.
struct PlacedImage {
    std::vector<std::uint8_t> image;
    std::optional<std::string> refusal;
};

// Collects the bytes of a file in the window: the buffer is the window's
// size, whatever addresses the file names, and a byte is taken only once it
// is known to lie inside.
class FlashImage {
public:
    explicit FlashImage(const FlashWindow& window);

    // Puts `bytes` from `address` on. Places nothing and returns the end of a
    // refusal text ("данные вне области …: 0x… (ожидалось …)." or "по адресу
    // 0x… уже задан другой байт.") when a byte lies outside the window or
    // was given before with another value; the same value again is taken.
    std::optional<std::string> place(std::uint64_t address, std::span<const std::uint8_t> bytes);

    // The bytes from the window's first address up to the highest byte
    // given, gaps 0xFF (the erased value); empty when nothing was given.
    std::vector<std::uint8_t> take();

private:
    // The accepted addresses as a refusal names them.
    std::string expected_addresses() const;
    // The window offset of `address`, when it lies inside.
    std::optional<std::size_t> offset_of(std::uint64_t address) const;

    const FlashWindow& window_;
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> given_;
    std::size_t end_ = 0;  // one past the highest offset given
};
