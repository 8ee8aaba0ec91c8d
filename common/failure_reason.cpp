/*
 * Maps each failure reason to a string literal, so the returned pointer stays valid for the whole
 * run and the caller must not free it.
 */
#include "failure_reason.h"

const char* reason_keyword(FailureReason reason)
{
    // Without a default label, compilers that warn about unhandled enumerators can point out a
    // reason added without its keyword.
    switch (reason) {
    case FailureReason::none:
        return "";
    case FailureReason::interrupted:
        return "interrupted";
    case FailureReason::unplugged:
        return "unplugged";
    case FailureReason::no_device:
        return "no-device";
    case FailureReason::several_devices:
        return "several-devices";
    case FailureReason::access_denied:
        return "access-denied";
    case FailureReason::open_failed:
        return "open-failed";
    case FailureReason::write_failed:
        return "write-failed";
    case FailureReason::read_failed:
        return "read-failed";
    case FailureReason::timeout:
        return "timeout";
    case FailureReason::bad_reply:
        return "bad-reply";
    case FailureReason::faster_than_line:
        return "faster-than-line";
    case FailureReason::not_in_bootloader:
        return "not-in-bootloader";
    case FailureReason::file_unreadable:
        return "file-unreadable";
    case FailureReason::refused_file:
        return "refused-file";
    case FailureReason::file_changed:
        return "file-changed";
    case FailureReason::internal_error:
        return "internal-error";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the caller then
    // still gets a failure keyword, not the empty one of none.
    return "internal-error";
}
