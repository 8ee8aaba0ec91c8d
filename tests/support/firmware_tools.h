#pragma once

// Firmware files made and converted by independent tools, the reference for
// the loaders' own reader: binutils' objcopy for Intel HEX, srecord's
// srec_cat for Motorola S-records (and Intel HEX as it writes it), and the
// ARM assembler, linker and objcopy (binutils-arm-none-eabi) for ELF files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringEncoder>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace firmware_tools {

inline QByteArray random_bytes(qsizetype size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// `text` as a Windows editor saves "Unicode" text: UTF-16, with or without
// its byte-order mark.
inline QByteArray utf16_text(const QString& text, bool little_endian, bool with_mark)
{
    QStringEncoder encoder(little_endian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           with_mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder(text);
}

inline void write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

inline QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Runs `program` in `folder` and fails the test when it does not end well.
inline void run_tool(const QString& folder, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString() << " did not run";
    ASSERT_TRUE(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
        << process.readAllStandardError().toStdString();
}

inline std::string hex_text(std::uint64_t value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16).toStdString();
}

// `image` at `address` as Intel HEX, written by objcopy (16 data bytes a
// record, 04 records for the upper address half).
inline QString hex_by_objcopy(const QString& folder, const QString& name, const QByteArray& image,
                              std::uint32_t address)
{
    const QString raw = QDir(folder).filePath(name + QStringLiteral(".raw"));
    write_file(raw, image);
    const QString hex = QDir(folder).filePath(name);
    run_tool(folder, QStringLiteral("objcopy"),
             {"-I", "binary", "-O", "ihex", "--change-addresses", QString::fromStdString(hex_text(address)), raw, hex});
    return hex;
}

// What objcopy makes of a HEX file as a raw image, gaps 0xFF, from the
// lowest address the file gives.
inline QByteArray image_of_hex(const QString& hex)
{
    const QString out = hex + QStringLiteral(".objcopy-image");
    run_tool(QFileInfo(hex).absolutePath(), QStringLiteral("objcopy"),
             {"-I", "ihex", "-O", "binary", "--gap-fill", "0xff", hex, out});
    return file_bytes(out);
}

// What the ARM objcopy makes of an ELF file as a raw image, gaps between
// sections 0xFF, from the lowest load address.
inline QByteArray image_of_elf(const QString& elf)
{
    const QString out = elf + QStringLiteral(".objcopy-image");
    run_tool(QFileInfo(elf).absolutePath(), QStringLiteral("arm-none-eabi-objcopy"),
             {"-O", "binary", "--gap-fill", "0xff", elf, out});
    return file_bytes(out);
}

// `image` at `address` as the text format `format` ("-motorola", "-intel"),
// written by srec_cat with its further `options`. Without a start address
// its S-records end with the count record.
inline QString text_by_srec_cat(const QString& folder, const QString& name, const QByteArray& image,
                                std::uint32_t address, const QString& format, const QStringList& options = {})
{
    const QString raw = QDir(folder).filePath(name + QStringLiteral(".raw"));
    write_file(raw, image);
    const QString text = QDir(folder).filePath(name);
    run_tool(folder, QStringLiteral("srec_cat"),
             QStringList{raw, "-binary", "-offset", QString::fromStdString(hex_text(address)), "-o", text, format}
                 + options);
    return text;
}

// What srec_cat makes of an S-record file as a raw image from `first`,
// gaps between its lowest and highest address 0xFF.
inline QByteArray image_of_srec(const QString& srec, std::uint32_t first)
{
    const QString out = srec + QStringLiteral(".srec_cat-image");
    run_tool(QFileInfo(srec).absolutePath(), QStringLiteral("srec_cat"),
             {"(", srec, "-motorola", "-fill", "0xFF", "-over", srec, "-motorola", ")", "-offset",
              "-" + QString::fromStdString(hex_text(first)), "-o", out, "-binary"});
    return file_bytes(out);
}

// Where an ARM executable is linked, and what it holds.
struct ElfLayout {
    std::uint32_t flash;     // the vector table's address
    qsizetype payload_size;  // random read-only bytes after the code
    // Bytes of initialised data kept in RAM at run time, loaded after a gap
    // of `data_gap` bytes past the read-only bytes; zero-filled data follows.
    qsizetype data_size = 40;
    std::uint32_t data_gap = 0x100;
};

// Assembles and links an executable named `name` in `folder`: a vector
// table at `flash` (stack top, Thumb reset handler), code, the random payload,
// initialised data with a load address other than its run address, and
// zero-filled data.
inline QString build_elf(const QString& folder, const QString& name, const ElfLayout& layout, unsigned seed)
{
    const QDir dir(folder);
    write_file(dir.filePath(name + QStringLiteral(".payload")), random_bytes(layout.payload_size, seed));
    write_file(dir.filePath(name + QStringLiteral(".data")), random_bytes(layout.data_size, seed + 1));
    const QByteArray source = QStringLiteral(
        "    .syntax unified\n"
        "    .thumb\n"
        "    .section .isr_vector, \"a\"\n"
        "    .word _estack\n"
        "    .word reset_handler\n"
        "    .fill 14, 4, 0\n"
        "    .text\n"
        "    .thumb_func\n"
        "reset_handler:\n"
        "    ldr r0, =counter\n"
        "    ldr r1, [r0]\n"
        "    adds r1, #1\n"
        "    str r1, [r0]\n"
        "    b reset_handler\n"
        "    .section .rodata\n"
        "    .incbin \"%1.payload\"\n"
        "    .data\n"
        "counter:\n"
        "    .incbin \"%1.data\"\n"
        "    .bss\n"
        "buffer:\n"
        "    .space 1024\n")
                                  .arg(name)
                                  .toUtf8();
    const QByteArray script = QStringLiteral(
        "MEMORY {\n"
        "  FLASH (rx) : ORIGIN = %1, LENGTH = 1M\n"
        "  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 20K\n"
        "}\n"
        "_estack = ORIGIN(RAM) + LENGTH(RAM);\n"
        "SECTIONS {\n"
        "  .text : { KEEP(*(.isr_vector)) *(.text*) *(.rodata*) } > FLASH\n"
        "  .data : AT(LOADADDR(.text) + SIZEOF(.text) + %2) { *(.data*) } > RAM\n"
        "  .bss : { *(.bss*) } > RAM\n"
        "}\n")
                                  .arg(QString::fromStdString(hex_text(layout.flash)),
                                       QString::fromStdString(hex_text(layout.data_gap)))
                                  .toUtf8();
    write_file(dir.filePath(name + QStringLiteral(".s")), source);
    write_file(dir.filePath(name + QStringLiteral(".ld")), script);
    run_tool(folder, QStringLiteral("arm-none-eabi-as"), {name + ".s", "-o", name + ".o"});
    run_tool(folder, QStringLiteral("arm-none-eabi-ld"), {"-T", name + ".ld", name + ".o", "-o", name});
    return dir.filePath(name);
}

}  // namespace firmware_tools
