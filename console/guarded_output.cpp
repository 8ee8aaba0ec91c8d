#include "guarded_output.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Text gathered beyond this is written without waiting for a flush.
constexpr std::size_t PENDING_LIMIT = 64 * 1024;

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
