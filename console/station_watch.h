#pragma once

// Station mode: devices are written as they arrive, each once, until the
// user stops the watch. A watch is one more way of starting entries of a
// ConsoleBatch; it decides from repeated looks at what is attached which
// device to start, and knows nothing of boards or transmitters, which the
// program's StationDevices stand for.

#include "console_batch.h"
#include "firmware_read.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A device seen by one look.
struct Sighting {
    enum class State {
        ready,      // it could be written now (in its bootloader, answering)
        not_ready,  // attached, but not in a state to be written
        unknown,    // not known at this look: the device stays as it was
    };
    std::string key;     // who it is: the same device gives the same key while it stays attached
    std::string name;    // how the lines name it
    std::string serial;  // its own serial number, empty when it has none
    State state = State::not_ready;
};

// The program's side of a watch.
class StationDevices {
public:
    virtual ~StationDevices() = default;
    // What is attached now; a device absent from the list has gone. Called
    // on the batch's loop, so it must not wait, except the first time.
    virtual std::vector<Sighting> look() = 0;
    // Starts writing `device` as one more entry of `batch`.
    virtual void start(ConsoleBatch& batch, const Sighting& device) = 0;
    // Who `device`, seen at the last look, is, as its records name it.
    virtual DeviceIdentity identity(const Sighting& device) const = 0;
    // The line for a device seen when the watch begins: one left alone, or
    // one not ready yet.
    virtual std::string first_look_line(const Sighting& device) const = 0;
    // The warning for a device ready again right after its success: its
    // application did not start.
    virtual std::string came_back_line(const Sighting& device) const = 0;
};

struct StationSettings {
    // Whether devices ready when the watch begins are left alone: only those
    // that arrive afterwards are written.
    bool leave_attached_alone = false;
    // From a device's first sighting, ready, to its start: it settles first.
    std::chrono::milliseconds settle{0};
    // A device ready again this soon after its success is the same one, back
    // in its bootloader; a device that never left after its success always is.
    std::chrono::milliseconds came_back_window{0};
    // Ends the watch once this many devices have ended; 0: until stopped.
    int count = 0;
    // The line printed when the watch begins.
    std::string waiting_line;
};

class StationWatch {
public:
    // `image` is the checked firmware; `read_again` reads and checks the file
    // anew before each device, which is refused when it no longer gives the
    // same image.
    StationWatch(ConsoleScreen& screen, ConsoleBatch& batch, StationDevices& devices, StationSettings settings,
                 std::vector<std::uint8_t> image, std::function<CheckedFirmware()> read_again);

    // Watches until stopped (Ctrl+C, SIGTERM, SIGHUP) or `count` devices
    // have ended and every update has ended. Returns the exit status: 0 when
    // every device started was updated, 1 when any failed, was refused or
    // interrupted, 2 when none was started.
    int run();
    // The totals line, in colour when any device was taken.
    void print_totals() const;

    // One look: what arrived, left, settled or came back. The batch's loop
    // calls it; returns whether the watch goes on.
    bool look(std::chrono::steady_clock::time_point now);

    // Called as each device's update ends, and for each device refused.
    void on_device_ended(std::function<void(const DeviceResult&)> ended) { device_ended_ = std::move(ended); }

    // "Итог: записано 6 (из них повторно 1), не удалось 1: VB000003."
    std::string totals_line() const;

private:
    enum class Phase { left_alone, settling, writing, ended };
    struct Tracked {
        Phase phase;
        std::chrono::steady_clock::time_point since;
        bool succeeded = false;
    };
    struct Success {
        std::string key;
        std::string serial;
        std::chrono::steady_clock::time_point at;
    };

    void arrive(const Sighting& device, std::chrono::steady_clock::time_point now);
    void start_or_refuse(const Sighting& device);
    void ended(DeviceResult result);
    // Counts `result` into the totals and hands it on.
    void count(DeviceResult& result);
    bool came_back(const Sighting& device, std::chrono::steady_clock::time_point now) const;
    bool may_start() const;
    std::string tally() const;

    ConsoleScreen& screen_;
    ConsoleBatch& batch_;
    StationDevices& devices_;
    const StationSettings settings_;
    const std::vector<std::uint8_t> image_;
    const std::function<CheckedFirmware()> read_again_;

    bool first_look_ = true;
    std::map<std::string, Tracked> tracked_;       // by key
    std::map<std::string, Sighting> writing_;      // by batch name, while written
    std::vector<Success> successes_;               // within the came-back window
    std::function<void(const DeviceResult&)> device_ended_;
    std::map<std::string, int> times_by_serial_;    // devices taken, by serial number
    std::set<std::string> written_serials_;          // devices written, by serial number
    std::vector<DeviceResult> failures_;
    int started_ = 0;
    int written_ = 0;
    int written_again_ = 0;
    int failed_ = 0;
};
