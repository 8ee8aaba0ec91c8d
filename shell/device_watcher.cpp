/*
 * A timer compares attached and shown identities, order included, and has the window follow when
 * they differ.
 */
#include "device_watcher.h"

DeviceWatcher::DeviceWatcher(Hooks hooks, int interval_ms) : hooks_(std::move(hooks))
{
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { look(); });
    timer_.start(interval_ms);
}

void DeviceWatcher::look()
{
    if (!hooks_.may_look())
        return;
    if (hooks_.list_attached() != hooks_.list_shown())
        hooks_.follow();
}
