#pragma once

#include <stdexcept>
#include <string>

// Why an update failed or a device or run was refused, for a machine: each
// has a stable short English keyword for the records, beside the human text,
// which follows the user's language. The reason is decided where the
// failure is known, never read back out of the text.
enum class FailureReason {
    none,               // no failure
    interrupted,        // stopped by the user (Ctrl+C, SIGTERM, SIGHUP)
    unplugged,          // the device or its port went away during the update
    no_device,          // the device or port is not there
    several_devices,    // more than one device fits and none was chosen
    access_denied,      // the system refuses this user the device
    open_failed,        // the device could not be opened for another reason
    write_failed,       // the system did not take what was written
    read_failed,        // the system failed a read from the device
    timeout,            // the device did not answer in time
    bad_reply,          // the device answered something other than awaited
    faster_than_line,   // every reply came sooner than the line can carry it
    not_in_bootloader,  // the device runs its application, not its bootloader
    file_unreadable,    // the firmware file cannot be read
    refused_file,       // the firmware file's content is not fit to write
    file_changed,       // the firmware file changed while a watch was waiting
    internal_error,     // a failure the program did not foresee
};

// "timeout", "bad-reply", ...; "" for none.
const char* reason_keyword(FailureReason reason);

// A failure that knows its reason; its what() is the human text.
class ReasonedError : public std::runtime_error {
public:
    ReasonedError(const std::string& text, FailureReason reason) : std::runtime_error(text), reason_(reason) {}
    FailureReason reason() const { return reason_; }

private:
    FailureReason reason_;
};

// The reason `failure` carries, or internal_error when it carries none.
inline FailureReason reason_of(const std::exception& failure)
{
    const auto* reasoned = dynamic_cast<const ReasonedError*>(&failure);
    return reasoned ? reasoned->reason() : FailureReason::internal_error;
}
