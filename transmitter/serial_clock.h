#pragma once

#include <chrono>

// The time the serial update runs in: the reply time-outs, the pauses before
// a retry and the quiet checks. The product runs in real time; a simulated
// line runs the same update in simulated time, where a whole update with
// faults takes microseconds.
class SerialClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~SerialClock() = default;
    virtual time_point now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
    // Whether its waits take real time, so that the thread waiting on it is
    // worth real-time scheduling.
    virtual bool is_real() const = 0;
};

// Real time: std::chrono::steady_clock, and sleeping the calling thread.
SerialClock& steady_serial_clock();
