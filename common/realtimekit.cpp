#include "realtimekit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <algorithm>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString OBJECT_PATH = QStringLiteral("/org/freedesktop/RealtimeKit1");
// The worker thread has no event loop: each call blocks, but not for long.
constexpr int CALL_TIMEOUT_MS = 1000;

std::optional<qlonglong> read_property(const QDBusConnection& bus, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(SERVICE, OBJECT_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << SERVICE << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, CALL_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = reply.arguments().front().value<QDBusVariant>().variant().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

bool granted(const QDBusConnection& bus, const QString& method, const QVariant& level)
{
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, OBJECT_PATH, SERVICE, method);
    call << QVariant::fromValue(static_cast<quint64>(gettid())) << level;
    return bus.call(call, QDBus::Block, CALL_TIMEOUT_MS).type() == QDBusMessage::ReplyMessage;
}

// The hard limit at most `max_us`, and the soft one below it, so that a
// thread running too long gets SIGXCPU (and is demoted) before the kernel
// would end the process at the hard limit.
bool limit_realtime_cpu_time(qlonglong max_us)
{
    rlimit limit{};
    if (max_us <= 1 || getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    const rlim_t hard = std::min(limit.rlim_max, static_cast<rlim_t>(max_us));
    limit = {std::min(limit.rlim_cur, hard / 2), hard};
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

}  // namespace

SchedulingGrant ask_realtimekit(int priority)
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return {};
    const std::optional<qlonglong> max_priority = read_property(bus, QStringLiteral("MaxRealtimePriority"));
    if (!max_priority)
        return {};  // no such service, or it does not answer
    const std::optional<qlonglong> max_rttime_us = read_property(bus, QStringLiteral("RTTimeUSecMax"));
    if (*max_priority > 0 && max_rttime_us && limit_realtime_cpu_time(*max_rttime_us)) {
        const int allowed = static_cast<int>(std::min<qlonglong>(priority, *max_priority));
        if (granted(bus, QStringLiteral("MakeThreadRealtime"), QVariant::fromValue(static_cast<quint32>(allowed))))
            return {SchedulingKind::realtimekit_realtime, allowed};
    }
    const std::optional<qlonglong> min_nice = read_property(bus, QStringLiteral("MinNiceLevel"));
    if (min_nice && *min_nice < 0 && *min_nice >= -20) {
        const int nice = static_cast<int>(*min_nice);
        if (granted(bus, QStringLiteral("MakeThreadHighPriority"), QVariant::fromValue(static_cast<qint32>(nice))))
            return {SchedulingKind::realtimekit_raised, nice};
    }
    return {};
}
