#pragma once

// tavro-flash --watch: the attached boards as the station watch sees them,
// through the listing the windows' device watching asks. A board is known
// by its path and serial number, and is ready in its bootloader.

#include "hid_flasher.h"
#include "station_watch.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BoardStation final : public StationDevices {
public:
    BoardStation(std::vector<std::uint8_t> image, bool verbose, HidTiming timing);

    std::vector<Sighting> look() override;
    void start(ConsoleBatch& batch, const Sighting& device) override;
    DeviceIdentity identity(const Sighting& device) const override;
    std::string first_look_line(const Sighting& device) const override;
    std::string came_back_line(const Sighting& device) const override;

private:
    const std::vector<std::uint8_t> image_;
    const bool verbose_;
    const HidTiming timing_;
    std::map<std::string, DeviceRecord> seen_;  // by key, at the last look
};
