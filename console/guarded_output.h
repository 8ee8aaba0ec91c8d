#pragma once

// Standard output that cannot decide a device's fate: a closed pipe (the
// reader was `head`), a full disk or a vanished terminal ends the writing
// there, never the program. The failed write is the last one tried; what
// follows is dropped, and the stream that writes through it goes bad.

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

    const int descriptor_;
    const std::function<void(int)> on_lost_;
    std::string pending_;
    bool lost_ = false;
};
