#include "guarded_output.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // MinGW's C++ library already defines it
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Text gathered beyond this is written without waiting for a flush.
constexpr std::size_t PENDING_LIMIT = 64 * 1024;
#ifdef _WIN32
// Characters a console is given at once; old consoles refuse much more.
constexpr std::size_t CONSOLE_CHUNK = 8 * 1024;

// How much of `text` ends on a whole UTF-8 character: a character cut at the
// end waits for the rest of its bytes.
std::size_t whole_characters(const std::string& text)
{
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(size, 4); ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}
#endif

long write_some(int descriptor, const char* text, std::size_t count)
{
#ifdef _WIN32
    return _write(descriptor, text, static_cast<unsigned>(count));
#else
    return ::write(descriptor, text, count);
#endif
}

}  // namespace

GuardedOutput::GuardedOutput(int descriptor, std::function<void(int)> on_lost)
    : descriptor_(descriptor), on_lost_(std::move(on_lost))
{
#ifdef _WIN32
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
        console_ = handle;
#endif
}

GuardedOutput::~GuardedOutput() { write_pending(); }

GuardedOutput::int_type GuardedOutput::overflow(int_type character)
{
    if (lost_)
        return traits_type::eof();
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return traits_type::not_eof(character);
    pending_ += traits_type::to_char_type(character);
    if (pending_.size() >= PENDING_LIMIT && !write_pending())
        return traits_type::eof();
    return character;
}

std::streamsize GuardedOutput::xsputn(const char* text, std::streamsize count)
{
    if (lost_)
        return 0;
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= PENDING_LIMIT && !write_pending())
        return 0;
    return count;
}

int GuardedOutput::sync() { return write_pending() ? 0 : -1; }

bool GuardedOutput::write_pending()
{
#ifdef _WIN32
    if (console_)
        return write_console();
#endif
    std::size_t written = 0;
    while (!lost_ && written < pending_.size()) {
        const long count = write_some(descriptor_, pending_.data() + written, pending_.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            lost_ = true;
            // A write that takes nothing and reports no error is a failure too.
            const int error_number = count < 0 ? errno : EIO;
            if (on_lost_)
                on_lost_(error_number);
        }
    }
    pending_.clear();
    return !lost_;
}

#ifdef _WIN32
bool GuardedOutput::write_console()
{
    const std::size_t whole = whole_characters(pending_);
    std::wstring text(whole, L'\0');  // never more UTF-16 units than UTF-8 bytes
    text.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_UTF8, 0, pending_.data(), static_cast<int>(whole), text.data(), static_cast<int>(text.size()))));
    pending_.erase(0, whole);
    for (std::size_t written = 0; !lost_ && written < text.size();) {
        DWORD count = 0;
        const auto chunk = static_cast<DWORD>(std::min(text.size() - written, CONSOLE_CHUNK));
        if (WriteConsoleW(console_, text.data() + written, chunk, &count, nullptr) && count > 0) {
            written += count;
        } else {
            lost_ = true;
            if (on_lost_)
                on_lost_(EIO);
        }
    }
    return !lost_;
}
#endif
