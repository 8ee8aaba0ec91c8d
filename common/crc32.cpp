/*
 * Computes the CRC a byte at a time, with a table holding the effect of each low-byte value.
 */
#include "crc32.h"

Crc32Table crc32_table()
{
    Crc32Table table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        std::uint32_t x = i;
        // One step per index bit; a 1 shifted out folds in the polynomial.
        for (int bit = 0; bit < 8; ++bit)
            x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
        table[i] = x;
    }
    return table;
}

const Crc32Table CRC32_TABLE = crc32_table();

std::uint32_t crc32(std::uint32_t init, std::span<const std::uint8_t> data)
{
    std::uint32_t crc = init;
    for (std::uint8_t byte : data)
        crc = CRC32_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc;
}
