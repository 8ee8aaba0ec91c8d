// The hidapi C functions the loader uses, answered by simulated interfaces
// instead of real devices. Linked in place of the system hidapi (statically
// in tests, or preloaded as a shared library under the real program).

#include "virtual_board.h"

#include <hidapi.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

// A handle refers to its interface by path rather than by pointer, because attaching and detaching
// move the entries of the interface list. Each write looks the path up again, so a handle may
// outlive its interface and then simply fails.
struct hid_device_ {
    std::string path;
    std::wstring error;
    int node = -1;  // the opened file of an interface backed by one
};

namespace virtual_board {

namespace {

// Interfaces backed by a real file serve the POSIX tests of refused access.
#ifdef _WIN32
int open_node(const char*)
{
    // The reason has to be set here, since hid_open_path builds its error text from errno after a
    // negative result.
    errno = ENOSYS;
    return -1;
}
void close_node(int) {}
#else
int open_node(const char* path)
{
    // O_CLOEXEC keeps a child process from inheriting the descriptor and holding the file open
    // after hid_close.
    return open(path, O_RDWR | O_CLOEXEC);
}
void close_node(int node)
{
    close(node);
}
#endif

// The configuration stays as attached, while `product` and `in_bootloader` follow the board's
// current state. Nothing turns an interface back into its bootloader; attaching it again replaces
// the entry with a new one.
struct Interface {
    InterfaceSpec config;
    std::optional<std::string> product;  // what enumeration reports now
    bool in_bootloader = true;

    void start_application()
    {
        in_bootloader = false;
        product = config.application_product;
    }
};

// One mutex guards all the other members. The two methods take no lock themselves: the caller must
// already hold it, as it is not recursive.
struct Board {
    std::mutex mutex;
    std::vector<Interface> interfaces;
    // Keyed by path and kept apart from the interfaces, so that a received image can still be
    // inspected after its board was detached.
    std::map<std::string, Bootloader> bootloaders;
    std::vector<ReportRecord> reports;
    // The register of valid handles. A pointer from the caller is looked up here by its address
    // before it is dereferenced, so a null or already closed handle is refused without touching
    // its memory.
    std::set<hid_device*> open_handles;
    int enumerations = 0;
    int enumerations_until_leave = 0;  // 0: no leave planned
    bool enumeration_fails = false;
    int writes = 0;
    std::map<std::string, int> writes_to;  // by path
    int unplug_at = 0;  // 0: never
    std::string unplug_path;  // empty: any interface
    std::function<void()> close_hook;
    std::function<void()> write_hook;

    // The pointer leads into the vector, so it holds only until the next attach or detach and only
    // while the lock is held. It is null when no interface has the path.
    Interface* find(const std::string& path)
    {
        auto it = std::find_if(interfaces.begin(), interfaces.end(),
                               [&](const Interface& i) { return i.config.path == path; });
        return it == interfaces.end() ? nullptr : &*it;
    }

    void detach(const std::string& path)
    {
        std::erase_if(interfaces, [&](const Interface& i) { return i.config.path == path; });
    }
};

// Never destroyed: a detached worker may still write while the process exits.
Board& board()
{
    static Board* instance = new Board;
    return *instance;
}

// Counts the changes of the board's state, for wait_until; apart from the
// board's own lock, so that a waiter's condition may ask the board.
struct Changes {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;
};

Changes& changes()
{
    static Changes* instance = new Changes;
    return *instance;
}

// Called after a change, outside the board's lock.
void tell_change()
{
    Changes& c = changes();
    {
        std::lock_guard lock(c.mutex);
        // Counting under the mutex means a waiter cannot miss the change between testing the count
        // and going to sleep.
        ++c.count;
    }
    c.changed.notify_all();
}

// Declared before a function takes the board's lock, it tells of the change
// once the lock is let go.
struct ChangeTold {
    ChangeTold() = default;
    ChangeTold(const ChangeTold&) = delete;
    ChangeTold& operator=(const ChangeTold&) = delete;
    ~ChangeTold() { tell_change(); }
};

// hidapi keeps one error text for calls without a device; here each thread
// has its own, so the window's enumerations cannot overwrite the worker's.
thread_local std::wstring global_error;

// Text that is not reported becomes a null pointer, unlike an empty text, which becomes an empty
// string. The result comes from new[] and is released in hid_free_enumeration.
wchar_t* new_wide(const std::optional<std::string>& text)
{
    if (!text)
        return nullptr;
    const std::wstring wide = QString::fromStdString(*text).toStdWString();
    auto* copy = new wchar_t[wide.size() + 1];
    // One element more than the size is copied, so the terminating zero goes along.
    std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, copy);
    return copy;
}

char* new_narrow(const std::string& text)
{
    auto* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

// Open handles stay registered, so they can still be closed and freed. Writing through one fails
// until an interface with its path is attached again.
void reset()
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    b.interfaces.clear();
    b.bootloaders.clear();
    b.reports.clear();
    b.enumerations = 0;
    b.enumerations_until_leave = 0;
    b.enumeration_fails = false;
    b.writes = 0;
    b.writes_to.clear();
    b.unplug_at = 0;
    b.unplug_path.clear();
    b.close_hook = nullptr;
    b.write_hook = nullptr;
}

void attach(InterfaceSpec config)
{
    attach(std::move(config), SIZE_MAX);
}

void attach(InterfaceSpec config, std::size_t at)
{
    Board& b = board();
    {
        std::lock_guard lock(b.mutex);
        // Removing an earlier interface of the same path keeps paths unique, which every lookup
        // relies on. It comes before the place is worked out because it may shorten the list: with
        // A and B attached, attaching B again at 2 leaves one entry, so the place becomes 1.
        b.detach(config.path);
        // Copied out first, because the configuration is moved into the new entry below.
        std::optional<std::string> product = config.product_string;
        const std::size_t place = std::min(at, b.interfaces.size());
        const auto attached = b.interfaces.insert(b.interfaces.begin() + static_cast<std::ptrdiff_t>(place),
                                                  {std::move(config), std::move(product)});
        if (attached->config.running_application)
            attached->start_application();
    }
    tell_change();
}

void detach(const std::string& path)
{
    Board& b = board();
    {
        std::lock_guard lock(b.mutex);
        b.detach(path);
    }
    tell_change();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    // The deadline is fixed once, so that repeated changes do not each start the bound anew.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    Changes& c = changes();
    for (;;) {
        std::unique_lock lock(c.mutex);
        // The count is read before the condition is asked. A change that arrives while `done` runs
        // then makes the counts differ, and the wait below returns at once instead of sleeping
        // through it.
        const std::uint64_t seen = c.count;
        // The lock is let go because `done` may call functions that report a change themselves and
        // need this mutex.
        lock.unlock();
        if (done())
            return true;
        lock.lock();
        // After a timeout the condition is asked one last time, so it is asked at least once even
        // with a bound of zero.
        if (!c.changed.wait_until(lock, deadline, [&] { return c.count != seen; }))
            return done();
    }
}

void leave_bootloader_after_enumerations(int k)
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    // Counts down in hid_enumerate; setting 0 cancels a planned leave.
    b.enumerations_until_leave = k;
}

void fail_enumeration(bool fail)
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    b.enumeration_fails = fail;
}

void unplug_at_write(int n, const std::string& path)
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    // The write counters are not restarted here, so writes made before this call count towards n
    // as well.
    b.unplug_at = n;
    b.unplug_path = path;
}

void on_close(std::function<void()> hook)
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    b.close_hook = std::move(hook);
}

void on_write(std::function<void()> hook)
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    b.write_hook = std::move(hook);
}

std::vector<ReportRecord> reports()
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    return b.reports;
}

Bootloader bootloader(const std::string& path)
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    // Uses find rather than the index operator, so that asking about a path never opened adds no
    // entry; the answer is then an empty bootloader.
    auto it = b.bootloaders.find(path);
    return it == b.bootloaders.end() ? Bootloader{} : it->second;
}

int open_handle_count()
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    return static_cast<int>(b.open_handles.size());
}

int enumerations()
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    return b.enumerations;
}

}  // namespace virtual_board

using virtual_board::board;
using virtual_board::close_node;
using virtual_board::global_error;
using virtual_board::open_node;

namespace {

// Does the work of hid_write under the board's lock, so that counting, unplugging, receiving and
// the change of state form one step for other threads. Returns the length, or -1 on failure.
int take_report(hid_device* dev, const unsigned char* data, size_t length)
{
    auto& b = board();
    std::lock_guard lock(b.mutex);
    if (!b.open_handles.contains(dev) || !data)
        return -1;
    // Counting comes before the unplug test, so the first write is number 1 and an `unplug_at` of
    // 0 never matches. With path "a" and n = 2, writes to a, b, a unplug "a" at the third write
    // overall. Writes to an interface already gone are counted too.
    ++b.writes;
    const int writes_here = ++b.writes_to[dev->path];
    if (b.unplug_path.empty() ? b.writes == b.unplug_at : dev->path == b.unplug_path && writes_here == b.unplug_at)
        b.detach(dev->path);
    // Looked up after the planned unplugging, so that the write which pulls the board out fails in
    // the same way as those after it.
    virtual_board::Interface* interface = b.find(dev->path);
    if (!interface) {
        dev->error = L"virtual board: device unplugged";
        return -1;
    }

    std::vector<std::uint8_t> buffer(data, data + length);
    auto& bootloader = b.bootloaders[dev->path];
    // A running application ignores what is written to it.
    if (!interface->config.running_application)
        bootloader.receive(buffer);
    // The buffer is moved away here, so the bootloader must have received it before. Reports that
    // were ignored or malformed are recorded as well.
    b.reports.push_back({dev->path, std::move(buffer), std::chrono::steady_clock::now()});
    // Testing `in_bootloader` keeps an application that has already started from being started
    // again. The write that completes the image still succeeds, even when the board disconnects
    // because of it. Detaching leaves `interface` dangling, so nothing below may use it.
    if (bootloader.verified() && interface->in_bootloader) {
        switch (interface->config.after_image) {
        case virtual_board::AfterImage::start_application:
            interface->start_application();
            break;
        case virtual_board::AfterImage::disconnect:
            b.detach(dev->path);
            break;
        case virtual_board::AfterImage::stay_in_bootloader:
            break;
        }
    }
    return static_cast<int>(length);
}

}  // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void)
{
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void)
{
    return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                   unsigned short product_id)
{
    const virtual_board::ChangeTold told;
    auto& b = board();
    std::lock_guard lock(b.mutex);
    ++b.enumerations;
    if (b.enumeration_fails) {
        global_error = L"virtual board: enumeration failed";
        return nullptr;
    }
    // An id of 0 matches any device, as in hidapi. A search for other ids counts as an enumeration
    // but does not advance the planned leave.
    if ((vendor_id != 0 && vendor_id != virtual_board::BOARD_VID)
        || (product_id != 0 && product_id != virtual_board::BOARD_PID))
        return nullptr;

    hid_device_info* first = nullptr;
    // Points at the link to fill next, which keeps the list in attachment order without a special
    // case for the first entry.
    hid_device_info** tail = &first;
    for (const auto& interface : b.interfaces) {
        // The empty braces zero the structure, so the last entry's `next` and all fields not set
        // here are null.
        auto* info = new hid_device_info{};
        info->path = virtual_board::new_narrow(interface.config.path);
        info->vendor_id = virtual_board::BOARD_VID;
        info->product_id = virtual_board::BOARD_PID;
        info->serial_number = virtual_board::new_wide(interface.config.serial_number);
        info->product_string = virtual_board::new_wide(interface.product);
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        tail = &info->next;
    }

    // Runs after the list is built, so this listing still shows the bootloader. With k = 2 the
    // second call lists the old product string and the third the application's.
    if (b.enumerations_until_leave > 0 && --b.enumerations_until_leave == 0) {
        for (auto& interface : b.interfaces)
            if (interface.in_bootloader)
                interface.start_application();
    }
    return first;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs)
{
    while (devs) {
        // The link is read before its entry is deleted.
        hid_device_info* next = devs->next;
        delete[] devs->path;
        delete[] devs->serial_number;
        delete[] devs->product_string;
        delete devs;
        devs = next;
    }
}

// Failures leave their text in the calling thread's own error, so hid_error(nullptr) must be asked
// from the same thread. Several handles may be open on one path, but each opening also discards
// what the earlier ones had transferred.
HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path)
{
    const virtual_board::ChangeTold told;
    auto& b = board();
    std::lock_guard lock(b.mutex);
    const virtual_board::Interface* interface = path ? b.find(path) : nullptr;
    if (!interface || interface->config.refuses_open) {
        global_error = L"virtual board: cannot open '" + QString::fromUtf8(path ? path : "").toStdWString() + L"'";
        return nullptr;
    }
    int node = -1;
    if (interface->config.backed_by_node) {
        node = open_node(path);
        if (node < 0) {
            // Saved at once, since building the text could change errno.
            const int reason = errno;
            global_error = QString::fromUtf8("Failed to open a device with path '" + std::string(path)
                                             + "': " + std::strerror(reason)).toStdWString();
            return nullptr;
        }
    }
    b.bootloaders[path] = {};  // every opening starts a new transfer
    auto* device = new hid_device{path, {}, node};
    b.open_handles.insert(device);
    return device;
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int)
{
    auto& b = board();
    std::lock_guard lock(b.mutex);
    // Only the handle is checked; the mode makes no difference, as writes here do not wait for a
    // device.
    return b.open_handles.contains(dev) ? 0 : -1;
}


int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    const virtual_board::ChangeTold told;
    const int result = take_report(dev, data, length);
    std::function<void()> hook;
    {
        std::lock_guard lock(board().mutex);
        // The hook is copied under the lock and called without it, so it may itself attach, detach
        // or query boards. It runs after failed writes too.
        hook = board().write_hook;
    }
    if (hook)
        hook();
    return result;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev)
{
    const virtual_board::ChangeTold told;
    auto& b = board();
    std::function<void()> hook;
    {
        std::lock_guard lock(b.mutex);
        if (!b.open_handles.contains(dev))
            return;
        hook = b.close_hook;
    }
    // The handle is still registered while the hook runs, so open_handle_count() includes it. The
    // lock is released meanwhile, for the hook may call functions that take it.
    if (hook)
        hook();
    std::lock_guard lock(b.mutex);
    // Taken out of the register before it is deleted, so that no other call can find a freed
    // handle valid.
    b.open_handles.erase(dev);
    if (dev->node >= 0)
        close_node(dev->node);
    delete dev;
}

// The pointer leads into the stored text and ends with the next error or with the handle.
// Successful calls do not clear the text, so it is meaningful only right after a failure.
HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev)
{
    const std::wstring& error = dev ? dev->error : global_error;
    return error.empty() ? L"Success" : error.c_str();
}

}  // extern "C"
