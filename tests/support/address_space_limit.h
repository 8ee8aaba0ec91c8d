#pragma once

#ifdef __linux__

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

// Lowers this process's address-space limit to what it maps now plus
// `headroom` bytes, so that reading a large file whole fails. Meant for a
// forked child (a death test). False when the limit could not be set.
inline bool limit_address_space_to_current_plus(std::size_t headroom)
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    if (pages == 0)
        return false;
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + headroom;
    const rlimit address_space{limit, limit};
    return setrlimit(RLIMIT_AS, &address_space) == 0;
}

#endif
