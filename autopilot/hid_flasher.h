#pragma once

#include "realtime_thread.h"
#include "reports.h"

#include <hidapi.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Everything the autopilot loader does with the board's HID bootloader:
// listing the attached boards, writing reports, and the update worker.
// The program calls hid_init once on the main thread before any of it.

inline constexpr unsigned short USB_VID = 0x0214;
inline constexpr unsigned short USB_PID = 0x074C;
inline constexpr std::size_t HID_REPORT_SIZE = 64;
// hidapi takes the first byte of every written buffer as the report ID on
// every host; the board has no numbered reports, so each report goes out
// behind a 0x00.
inline constexpr std::size_t HID_WRITE_PREFIX = 1;

struct DeviceRecord {
    std::string path;  // opaque hidapi path, handed back to open the device
    std::string label;
    std::string product_string;  // trimmed; empty when the device reports none
    std::string serial_number;   // trimmed; empty when the device reports none
    unsigned short vendor_id = USB_VID;  // as the device reports them
    unsigned short product_id = USB_PID;
    bool operator==(const DeviceRecord&) const = default;
};

// The fixed waits that pace an update; the bootloader sends nothing back.
struct HidTiming {
    std::chrono::milliseconds erase{1600};        // after the header report
    std::chrono::milliseconds per_report{12};     // after every data report
    std::chrono::milliseconds settle{2800};       // after the last data report
    std::chrono::milliseconds second_look{2500};  // before looking for the bootloader again
};

// Which boards the look after the data reports is about.
struct BootloaderLook {
    // false: any attached interface with the board's ids, as the window looks.
    // true: only the board just written, found by its path or, when not
    // empty, by `own_serial_number` (its application may enumerate anew).
    bool own_board_only = false;
    std::string own_serial_number = {};
};

// The attached interfaces with the board's vendor and product ids, in
// hidapi's order; empty when enumeration fails.
std::vector<DeviceRecord> list_hid_devices();

// Whether a product string (trimmed) names a bootloader: it contains
// "btldr" or "boot" in any letter case.
bool is_bootloader_product(const std::string& product_string);

// Whether an attached interface with the board's ids enumerates as a
// bootloader: any such interface when `own_path` is empty, otherwise only one
// at `own_path` or with the serial number `own_serial_number` (when not
// empty). A failed enumeration counts as no.
bool looks_like_bootloader(const std::string& own_path = {}, const std::string& own_serial_number = {});

// Writes one report; throws a ReasonedError (write_failed) when hidapi takes
// fewer bytes.
void send_report(hid_device* device, std::span<const std::uint8_t, HID_REPORT_SIZE> report);

// Why the board at `device_path` cannot be opened, as the worker would
// report it; nothing when it opens (it is closed again at once).
std::optional<DoneReport> board_open_failure(const std::string& device_path);

// Told, on the worker's thread, which scheduling the thread got for the update.
using SchedulingNotice = std::function<void(const SchedulingGrant&)>;

// Writes `image` into the board at `device_path` and reports through the
// queues: log texts and progress, then exactly one DoneReport, last, whose
// reason tells an unplugged board from a write refused otherwise. Once
// `stop` is set, no further report is sent and the update ends as failed.
// Once the device is open the thread asks for real-time scheduling until the
// update ends (RealtimeThread) and tells `on_scheduling` what it got.
void flash_worker(std::vector<std::uint8_t> image, std::string device_path,
                  std::shared_ptr<LogQueue> log_queue, std::shared_ptr<ProgressQueue> progress_queue,
                  std::shared_ptr<DoneQueue> done_queue, bool verbose = false, HidTiming timing = {},
                  BootloaderLook look = {}, StopFlag stop = {}, SchedulingNotice on_scheduling = {});
