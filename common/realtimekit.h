#pragma once

#include "realtime_thread.h"

// Asks the desktop's RealtimeKit service, over the system bus, to make the
// calling thread real-time at `priority` (at most the service's maximum),
// and where it refuses, to raise the thread's nice level as far as it
// allows. The service only grants real-time to a process whose hard
// RLIMIT_RTTIME is within its maximum, so the limit is lowered first, for
// the whole process and for good. Returns what was granted; ordinary when
// the bus or the service is missing, slow or refuses. Linux only.
SchedulingGrant ask_realtimekit(int priority);
