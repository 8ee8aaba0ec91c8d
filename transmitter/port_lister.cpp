#include "port_lister.h"

#include <QDir>
#include <QSerialPortInfo>
#include <QStringList>

#include <mutex>

namespace {

std::vector<std::string> available_port_names()
{
    std::vector<std::string> names;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        names.push_back(port.portName().toStdString());
    return names;
}

}  // namespace

#ifdef Q_OS_LINUX
// QSerialPortInfo reads thousands of files under /sys for one listing (tens
// of milliseconds), while the set of the system's tty devices, from which it
// picks the serial ports, is one directory. The ports are listed again only
// when that set changed, so the window can look once a second at little cost.
std::vector<std::string> list_serial_ports()
{
    static std::mutex mutex;
    static QStringList listed_ttys;
    static std::vector<std::string> listed_names;

    const QStringList ttys =
        QDir(QStringLiteral("/sys/class/tty")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    const std::lock_guard lock(mutex);
    if (ttys.isEmpty() || ttys != listed_ttys) {
        listed_names = available_port_names();
        listed_ttys = ttys;  // empty when unreadable: then every call lists
    }
    return listed_names;
}
#else
std::vector<std::string> list_serial_ports()
{
    return available_port_names();
}
#endif
