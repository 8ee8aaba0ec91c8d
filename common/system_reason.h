#pragma once

#include <string>

// The system's reason for error number `error_number`, in Russian whatever
// the system's language for the failures a user of these programs meets (a
// missing file or port, access refused, a busy or unplugged device, a full
// disk, a closed pipe); any other in the system's own words.
std::string system_reason(int error_number);
