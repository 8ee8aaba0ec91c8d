#include "port_lister.h"

#include <QDir>
#include <QFileInfo>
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

std::string port_identity(const std::string& name)
{
    const QString given = QString::fromStdString(name);
#ifdef _WIN32
    QString location = given.toUpper();
    if (location.startsWith(QStringLiteral("\\\\.\\")))
        location.remove(0, 4);
    return location.toStdString();
#else
    const QString location = given.contains(u'/') ? given : QStringLiteral("/dev/") + given;
    const QString canonical = QFileInfo(location).canonicalFilePath();
    return (canonical.isEmpty() ? location : canonical).toStdString();
#endif
}

bool port_present(const std::string& name)
{
#ifdef _WIN32
    const std::string identity = port_identity(name);
    for (const std::string& listed : list_serial_ports())
        if (port_identity(listed) == identity)
            return true;
    return false;
#else
    return QFileInfo::exists(QString::fromStdString(port_identity(name)));
#endif
}

std::optional<QSerialPortInfo> listed_port(const std::string& name)
{
    const std::string identity = port_identity(name);
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        if (port_identity(port.portName().toStdString()) == identity)
            return port;
    return std::nullopt;
}
