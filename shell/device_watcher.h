#pragma once

// Keeps a window's device list in step with the hardware. About once a
// second, while the window may look, it asks the listing that the window's
// refresh button asks and compares the identities found (device paths, port
// names) with those the window's list holds; only when they differ does it
// have the window follow. It runs on the window thread, from the window's
// event loop, and writes nothing anywhere itself.

#include <QTimer>

#include <functional>
#include <string>
#include <vector>

inline constexpr int DEVICE_WATCH_INTERVAL_MS = 1000;

class DeviceWatcher {
public:
    using Identities = std::vector<std::string>;

    struct Hooks {
        std::function<Identities()> list_attached;  // what is attached now
        std::function<Identities()> list_shown;     // what the window's list holds
        std::function<bool()> may_look;             // false during an update or while a box is open
        std::function<void()> follow;               // brings the window's list up to date
    };

    // Starts looking every `interval_ms`. Create it on the window thread.
    explicit DeviceWatcher(Hooks hooks, int interval_ms = DEVICE_WATCH_INTERVAL_MS);

    // One look; the timer calls it, tests may too.
    void look();

private:
    Hooks hooks_;
    QTimer timer_;
};
