#pragma once

// quellan-flash --watch: the named ports as the station watch sees them. A
// transmitter is there when it answers the ping on its port; each port is
// pinged every half second while it exists and its worker does not have it.

#include "serial_flasher.h"
#include "station_watch.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How often a port is pinged, and how long a ping waits for its answer.
inline constexpr std::chrono::milliseconds PROBE_INTERVAL{500};
inline constexpr std::chrono::milliseconds PROBE_TIMEOUT{400};

class TransmitterStation final : public StationDevices {
public:
    TransmitterStation(const std::vector<std::string>& ports, std::vector<std::uint8_t> image, SerialTiming timing);
    ~TransmitterStation() override;
    TransmitterStation(const TransmitterStation&) = delete;
    TransmitterStation& operator=(const TransmitterStation&) = delete;

    std::vector<Sighting> look() override;
    void start(ConsoleBatch& batch, const Sighting& device) override;
    DeviceIdentity identity(const Sighting& device) const override;
    std::string first_look_line(const Sighting& device) const override;
    std::string came_back_line(const Sighting& device) const override;

private:
    struct Port;

    std::vector<std::unique_ptr<Port>> ports_;
    const std::vector<std::uint8_t> image_;
    const SerialTiming timing_;
    bool first_look_ = true;
};
