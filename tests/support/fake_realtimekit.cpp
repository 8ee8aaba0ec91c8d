// A RealtimeKit service for tests, on whatever system bus
// DBUS_SYSTEM_BUS_ADDRESS names. It grants what the real service grants and
// checks what it checks (the caller's own thread, its hard RLIMIT_RTTIME
// within RTTimeUSecMax, the priority and nice level within the limits), and
// it must run as root to change another process's threads.
//
//   fake_realtimekit [--refuse realtime|all] [--max-priority N]
//
// --refuse realtime: MakeThreadRealtime is refused; --refuse all: both
// requests are. ResetKnown demotes every thread it raised, as the service
// does when it finds the system starved. Prints "ready" once it owns its name.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QObject>

#include <cstdio>
#include <set>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr qlonglong RTTIME_USEC_MAX = 200000;
constexpr int MIN_NICE_LEVEL = -15;

// The hard RLIMIT_RTTIME of process `pid`, as the kernel shows it; -1 when unlimited or unreadable.
qlonglong hard_rttime_limit(uint pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = limits.readLine(); !line.isEmpty(); line = limits.readLine()) {
        if (!line.startsWith("Max realtime timeout"))
            continue;
        const QList<QByteArray> fields = line.mid(20).simplified().split(' ');
        bool ok = false;
        const qlonglong hard = fields.size() >= 2 ? fields[1].toLongLong(&ok) : -1;
        return ok ? hard : -1;
    }
    return -1;
}

}  // namespace

class FakeRealtimeKit : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
    Q_PROPERTY(int MaxRealtimePriority READ max_realtime_priority)
    Q_PROPERTY(int MinNiceLevel READ min_nice_level)
    Q_PROPERTY(qlonglong RTTimeUSecMax READ rttime_usec_max)

public:
    FakeRealtimeKit(bool refuse_realtime, bool refuse_all, int max_priority)
        : refuse_realtime_(refuse_realtime || refuse_all), refuse_all_(refuse_all), max_priority_(max_priority)
    {
    }

    int max_realtime_priority() const { return max_priority_; }
    int min_nice_level() const { return MIN_NICE_LEVEL; }
    qlonglong rttime_usec_max() const { return RTTIME_USEC_MAX; }

public slots:
    void MakeThreadRealtime(qulonglong thread, uint priority)
    {
        if (refuse_realtime_ || priority < 1 || int(priority) > max_priority_)
            return refuse("real-time refused");
        const uint pid = caller_pid();
        if (!own_thread(pid, thread))
            return refuse("not a thread of the caller");
        const qlonglong rttime = hard_rttime_limit(pid);
        if (rttime < 0 || rttime > RTTIME_USEC_MAX)
            return refuse("RLIMIT_RTTIME not within RTTimeUSecMax");
        sched_param param{};
        param.sched_priority = int(priority);
        if (sched_setscheduler(pid_t(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
            return refuse("sched_setscheduler failed");
        raised_.insert(pid_t(thread));
    }

    void MakeThreadHighPriority(qulonglong thread, int nice)
    {
        if (refuse_all_ || nice < MIN_NICE_LEVEL || nice >= 20)
            return refuse("high priority refused");
        if (!own_thread(caller_pid(), thread))
            return refuse("not a thread of the caller");
        const sched_param param{};
        if (sched_setscheduler(pid_t(thread), SCHED_OTHER | SCHED_RESET_ON_FORK, &param) != 0
            || setpriority(PRIO_PROCESS, id_t(thread), nice) != 0)
            return refuse("setpriority failed");
        raised_.insert(pid_t(thread));
    }

    void ResetKnown()
    {
        const sched_param param{};
        for (pid_t thread : raised_) {
            sched_setscheduler(thread, SCHED_OTHER, &param);
            setpriority(PRIO_PROCESS, id_t(thread), 0);
        }
        raised_.clear();
    }

private:
    uint caller_pid() const { return connection().interface()->servicePid(message().service()).value(); }

    // `thread` belongs to process `pid`, which belongs to the caller's user.
    bool own_thread(uint pid, qulonglong thread) const
    {
        struct stat process{};
        const uint uid = connection().interface()->serviceUid(message().service()).value();
        return pid != 0 && stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &process) == 0
            && process.st_uid == uid && QFile::exists(QStringLiteral("/proc/%1/task/%2").arg(pid).arg(thread));
    }

    void refuse(const char* why) const { sendErrorReply(QDBusError::AccessDenied, QString::fromUtf8(why)); }

    const bool refuse_realtime_;
    const bool refuse_all_;
    const int max_priority_;
    std::set<pid_t> raised_;
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"refuse", "", "what"}, {"max-priority", "", "n", "20"}});
    parser.process(application);
    FakeRealtimeKit service(parser.value("refuse") == "realtime", parser.value("refuse") == "all",
                            parser.value("max-priority").toInt());

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &service,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.freedesktop.RealtimeKit1"))) {
        std::fprintf(stderr, "fake_realtimekit: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

#include "fake_realtimekit.moc"
