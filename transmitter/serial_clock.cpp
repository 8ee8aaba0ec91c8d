/*
 * Supplies the real SerialClock, steady time and true sleeping, as one shared instance that is
 * created on first use, even with several threads.
 */
#include "serial_clock.h"

#include <thread>

namespace {

class SteadySerialClock final : public SerialClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
    bool is_real() const override { return true; }
};

}  // namespace

SerialClock& steady_serial_clock()
{
    static SteadySerialClock clock;
    return clock;
}
