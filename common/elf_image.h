#pragma once

// ELF firmware files: a linked 32-bit little-endian ARM executable, whose
// loadable segments give the image.

#include "flash_window.h"

#include <cstdint>
#include <span>

// Whether `content` starts with the ELF magic bytes 7F 45 4C 46.
bool looks_like_elf(std::span<const std::uint8_t> content);

// The image of the PT_LOAD segments that have file bytes, each placed at its
// physical (load) address with p_filesz bytes: initialised data lands where
// the startup code copies it from, and zero-filled data adds nothing. Of a
// segment only the bytes of its sections with contents are taken when the
// file has a section table, so the ELF headers and padding that the linker
// may put at a segment's start stay out. Or a refusal: not a 32-bit
// little-endian ARM executable, a header table or segment beyond the end of
// the file, segments holding more bytes than the file, two values for one
// address, a byte outside the window. Every offset and size is checked
// against the content's length; safe on any bytes, and the work grows with
// the content's length only.
PlacedImage read_elf_image(std::span<const std::uint8_t> content, const FlashWindow& window);
