#pragma once

// The CRC-32 both loaders show and the board's header carries.

#include <array>
#include <cstdint>
#include <span>

// The register value every caller starts the CRC from.
inline constexpr std::uint32_t CRC32_INIT = 0xFFFFFFFF;

using Crc32Table = std::array<std::uint32_t, 256>;

// Reflected CRC-32 table of the polynomial 0xEDB88320.
Crc32Table crc32_table();
extern const Crc32Table CRC32_TABLE;

// Runs the CRC register over `data` from `init`; no final inversion, so the
// result of one piece can be fed as `init` for the next.
std::uint32_t crc32(std::uint32_t init, std::span<const std::uint8_t> data);
