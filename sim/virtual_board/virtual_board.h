#pragma once

#include "bootloader.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Control of the simulated HID interfaces that this library's hidapi
// functions (hid_enumerate, hid_open_path, hid_write, ...) work on. All of it
// is thread-safe; texts are UTF-8.
namespace virtual_board {

inline constexpr unsigned short BOARD_VID = 0x0214;
inline constexpr unsigned short BOARD_PID = 0x074C;
inline constexpr const char* BOOTLOADER_PRODUCT = "btldrfs_chi";
inline constexpr const char* APPLICATION_PRODUCT = "Tavro FC";

// What the board does once it has received and verified a whole image.
enum class AfterImage {
    start_application,   // enumerates again with the application's product string
    disconnect,          // its application does not enumerate with the board's ids
    stay_in_bootloader,
};

struct InterfaceSpec {
    std::string path = {};
    std::optional<std::string> product_string = BOOTLOADER_PRODUCT;  // nullopt: none reported
    std::optional<std::string> serial_number = std::nullopt;          // nullopt: none reported
    AfterImage after_image = AfterImage::start_application;
    // Product string the interface enumerates with once its application runs.
    std::string application_product = APPLICATION_PRODUCT;
    // Attached running its application (switched on without the update
    // button held): it enumerates with `application_product` and takes
    // reports without acting on them.
    bool running_application = false;
    bool refuses_open = false;
    // The path names a file that hid_open_path really opens for reading and
    // writing, as hidraw opens its device node, so the system's own refusal
    // (permissions) fails the open with hidapi's text.
    bool backed_by_node = false;
};

struct ReportRecord {
    std::string path;
    std::vector<std::uint8_t> buffer;  // as handed to hid_write, report ID included
    std::chrono::steady_clock::time_point written_at;
};

// Detaches every interface and forgets faults, hooks, records and images.
void reset();

void attach(InterfaceSpec config);
// Attaches at place `at` of the enumeration order (at the end when `at` is
// past it): the system lists a new interface wherever it likes, so one can
// come ahead of those attached before it.
void attach(InterfaceSpec config, std::size_t at);
// Unplugs the interface; open handles to it fail from then on.
void detach(const std::string& path);

// Interfaces still in their bootloader start their application right after
// the k-th hid_enumerate from now has listed them.
void leave_bootloader_after_enumerations(int k);
// While set, hid_enumerate returns NULL.
void fail_enumeration(bool fail);
// The n-th hid_write since reset (counting from 1) returns -1 and unplugs
// its interface. With `path`, only writes to that interface count, so one
// board of several written at once can be unplugged mid-way.
void unplug_at_write(int n, const std::string& path = {});
// Called at the end of every hid_write, outside the board's lock.
void on_write(std::function<void()> hook);
// Called inside every hid_close of a valid handle, before it is released.
void on_close(std::function<void()> hook);

// Waits until `done()` holds, at most `bound`; it is asked again after every
// change of the board's state (attached or detached, listed, opened,
// written, closed). Returns whether it holds.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound);

std::vector<ReportRecord> reports();
// The bootloader of the interface at `path`, also after it was unplugged.
Bootloader bootloader(const std::string& path);
int open_handle_count();
// hid_enumerate calls since reset.
int enumerations();

}  // namespace virtual_board
