#pragma once

// Standard output that cannot decide a device's fate: a closed pipe (the
// reader was `head`), a full disk or a vanished terminal ends the writing
// there, never the program. The failed write is the last one tried; what
// follows is dropped, and the stream that writes through it goes bad.
// Text comes in as UTF-8. On Windows a console takes it as UTF-16 through
// WriteConsoleW, which every console shows right whatever its code page;
// files and pipes get the UTF-8 bytes.

#include <functional>
#include <streambuf>
#include <string>

class GuardedOutput : public std::streambuf {
public:
    // `on_lost` is called once, with the error number of the first failed write.
    GuardedOutput(int descriptor, std::function<void(int error_number)> on_lost);
    ~GuardedOutput() override;
    GuardedOutput(const GuardedOutput&) = delete;
    GuardedOutput& operator=(const GuardedOutput&) = delete;

    bool lost() const { return lost_; }

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    bool write_pending();
#ifdef _WIN32
    bool write_console();

    void* console_ = nullptr;  // the console's handle, when the descriptor is one
#endif

    const int descriptor_;
    const std::function<void(int)> on_lost_;
    std::string pending_;
    bool lost_ = false;
};
