#include "elf_image.h"
#include "user_text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The fields of the 32-bit ELF header, program header and section header
// that are read.
constexpr std::size_t ELF_HEADER_SIZE = 52;
constexpr std::size_t EI_CLASS = 4;
constexpr std::size_t EI_DATA = 5;
constexpr std::size_t E_TYPE = 16;
constexpr std::size_t E_MACHINE = 18;
constexpr std::size_t E_PHOFF = 28;
constexpr std::size_t E_SHOFF = 32;
constexpr std::size_t E_PHENTSIZE = 42;
constexpr std::size_t E_PHNUM = 44;
constexpr std::size_t E_SHENTSIZE = 46;
constexpr std::size_t E_SHNUM = 48;

constexpr std::size_t PROGRAM_HEADER_SIZE = 32;
constexpr std::size_t P_TYPE = 0;
constexpr std::size_t P_OFFSET = 4;
constexpr std::size_t P_PADDR = 12;
constexpr std::size_t P_FILESZ = 16;

constexpr std::size_t SECTION_HEADER_SIZE = 40;
constexpr std::size_t SH_TYPE = 4;
constexpr std::size_t SH_FLAGS = 8;
constexpr std::size_t SH_OFFSET = 16;
constexpr std::size_t SH_SIZE = 20;

constexpr std::uint8_t ELFCLASS32 = 1;
constexpr std::uint8_t ELFDATA2LSB = 1;
constexpr std::uint16_t ET_EXEC = 2;
constexpr std::uint16_t EM_ARM = 40;
constexpr std::uint32_t PT_LOAD = 1;
constexpr std::uint32_t SHT_NULL = 0;
constexpr std::uint32_t SHT_NOBITS = 8;
constexpr std::uint32_t SHF_ALLOC = 0x2;

// A range of file offsets, [begin, end).
struct Span {
    std::uint64_t begin;
    std::uint64_t end;
};

// Little-endian fields; the callers have checked that they lie inside.
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(le16(bytes, at)) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

// The offset of a table of `count` entries of `entry_size` bytes (at least
// `needed`), read from `offset_field`, when it lies wholly inside the content. 64-bit sums of 32-bit
// fields cannot overflow.
std::optional<std::uint64_t> table_at(std::span<const std::uint8_t> content, std::size_t offset_field,
                                      std::size_t entry_size, std::size_t count, std::size_t needed)
{
    if (count == 0)
        return 0;  // no table, wherever its offset points
    const std::uint64_t offset = le32(content, offset_field);
    if (entry_size < needed)
        return std::nullopt;
    if (offset + std::uint64_t{count} * entry_size > content.size())
        return std::nullopt;
    return offset;
}

// The file bytes of the sections with contents in memory, as disjoint
// ranges in file order; nothing when the file lists no sections.
std::optional<std::vector<Span>> section_contents(std::span<const std::uint8_t> content, std::uint64_t table,
                                                  std::size_t entry_size, std::size_t count)
{
    std::vector<Span> ranges;
    for (std::size_t i = 0; i < count; ++i) {
        const auto header = content.subspan(static_cast<std::size_t>(table + i * entry_size), SECTION_HEADER_SIZE);
        const std::uint32_t type = le32(header, SH_TYPE);
        const std::uint64_t offset = le32(header, SH_OFFSET);
        const std::uint64_t size = le32(header, SH_SIZE);
        if ((le32(header, SH_FLAGS) & SHF_ALLOC) == 0 || type == SHT_NULL || type == SHT_NOBITS || size == 0)
            continue;
        if (offset + size > content.size())
            return std::nullopt;
        ranges.push_back({offset, offset + size});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> merged;
    for (const Span& range : ranges) {
        if (!merged.empty() && range.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

PlacedImage refused(const std::string& text)
{
    return {{}, "ELF: " + text};
}

}  // namespace

bool looks_like_elf(std::span<const std::uint8_t> content)
{
    return content.size() >= 4 && content[0] == 0x7F && content[1] == 'E' && content[2] == 'L' && content[3] == 'F';
}

PlacedImage read_elf_image(std::span<const std::uint8_t> content, const FlashWindow& window)
{
    if (content.size() < ELF_HEADER_SIZE)
        return refused(user_text("ElfImage", "файл обрезан, в нём нет целого заголовка."));
    if (content[EI_CLASS] != ELFCLASS32)
        return refused(user_text("ElfImage", "файл не 32-битный."));
    if (content[EI_DATA] != ELFDATA2LSB)
        return refused(user_text("ElfImage", "порядок байт не little-endian."));
    if (le16(content, E_MACHINE) != EM_ARM)
        return refused(filled(user_text("ElfImage", "файл не для ARM (машина %1)."),
                              {std::to_string(le16(content, E_MACHINE))}));
    if (le16(content, E_TYPE) != ET_EXEC)
        return refused(filled(user_text("ElfImage", "нужен исполняемый файл, собранный компоновщиком (тип 2), а у этого тип %1."),
                              {std::to_string(le16(content, E_TYPE))}));

    const std::size_t segment_entry = le16(content, E_PHENTSIZE);
    const std::size_t segment_count = le16(content, E_PHNUM);
    const std::optional<std::uint64_t> segments =
        table_at(content, E_PHOFF, segment_entry, segment_count, PROGRAM_HEADER_SIZE);
    if (!segments)
        return refused(user_text("ElfImage", "таблица сегментов повреждена или выходит за конец файла."));
    const std::size_t section_entry = le16(content, E_SHENTSIZE);
    const std::size_t section_count = le16(content, E_SHNUM);
    const std::optional<std::uint64_t> sections =
        table_at(content, E_SHOFF, section_entry, section_count, SECTION_HEADER_SIZE);
    const std::optional<std::vector<Span>> contents =
        sections ? section_contents(content, *sections, section_entry, section_count) : std::nullopt;
    if (!contents)
        return refused(user_text("ElfImage", "таблица разделов повреждена или выходит за конец файла."));

    FlashImage image(window);
    std::uint64_t placed = 0;
    for (std::size_t i = 0; i < segment_count; ++i) {
        const auto header = content.subspan(static_cast<std::size_t>(*segments + i * segment_entry), PROGRAM_HEADER_SIZE);
        const std::uint64_t offset = le32(header, P_OFFSET);
        const std::uint64_t length = le32(header, P_FILESZ);
        const std::uint32_t address = le32(header, P_PADDR);
        if (le32(header, P_TYPE) != PT_LOAD || length == 0)
            continue;
        if (offset + length > content.size())
            return refused(filled(user_text("ElfImage", "сегмент по адресу %1 выходит за конец файла."),
                                  {window.write_address(address)}));
        // Segments of a linked file lie apart in it; so bounded, the work
        // never exceeds the file's own length, whatever the headers say.
        placed += length;
        if (placed > content.size())
            return refused(user_text("ElfImage", "сегменты занимают больше байт, чем есть в файле."));

        // The linker may begin a segment with the file's own headers and
        // padding up to its first section; only section contents are
        // program bytes. A file without a section table gives its segments
        // whole.
        const Span segment{offset, offset + length};
        std::vector<Span> parts{segment};
        if (section_count > 0) {
            parts.clear();
            auto range = std::upper_bound(contents->begin(), contents->end(), segment.begin,
                                          [](std::uint64_t at, const Span& s) { return at < s.end; });
            for (; range != contents->end() && range->begin < segment.end; ++range)
                parts.push_back({std::max(range->begin, segment.begin), std::min(range->end, segment.end)});
        }
        for (const Span& part : parts) {
            const auto bytes = content.subspan(static_cast<std::size_t>(part.begin),
                                               static_cast<std::size_t>(part.end - part.begin));
            if (std::optional<std::string> refusal = image.place(address + (part.begin - offset), bytes))
                return refused(*refusal);
        }
    }
    return {image.take(), std::nullopt};
}
