#include "serial_link.h"
#include "user_text.h"

#include "access_advice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSerialPort>

#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

namespace {

// QSerialPort words its failures in English or in the system's language;
// those a user meets get a reason of the program's own, in its language: a
// port that is not there, refused or held by another program, or unplugged.
std::string failure_text(const QSerialPort& port)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return user_text("SerialLink", "Порт не найден");
    case QSerialPort::PermissionError:
        return user_text("SerialLink", "Нет доступа к порту, или он занят другой программой");
    case QSerialPort::OpenError:
        return user_text("SerialLink", "Порт уже открыт");
    case QSerialPort::ResourceError:
        return user_text("SerialLink", "Порт недоступен: устройство отключено");
    default:
        return port.errorString().toStdString();
    }
}

// The reason of the port's failure; `otherwise` for an error that names
// none a user would tell apart.
FailureReason failure_reason(const QSerialPort& port, FailureReason otherwise)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::ResourceError:
        return FailureReason::unplugged;
    case QSerialPort::PermissionError:
        return FailureReason::access_denied;
    default:
        return otherwise;
    }
}

}  // namespace

QtSerialLink::QtSerialLink(const std::string& port_name, std::int32_t baud,
                           std::chrono::milliseconds read_timeout)
    : read_timeout_(read_timeout)
{
    // An open QSerialPort enables socket notifiers, which warn on a thread
    // without an event dispatcher; a QEventLoop gives the thread one. The
    // notifiers never fire: this link only uses the blocking waitFor calls.
    if (QCoreApplication::instance())
        QEventLoop{};
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(QString::fromStdString(port_name));
    port_->setBaudRate(baud);
    if (!port_->open(QIODevice::ReadWrite))
        throw ReasonedError(failure_text(*port_) + serial_access_advice(port_name),
                            port_->error() == QSerialPort::DeviceNotFoundError
                                ? FailureReason::no_device
                                : failure_reason(*port_, FailureReason::open_failed));
}

QtSerialLink::~QtSerialLink()
{
    port_->close();
}

void QtSerialLink::fail(FailureReason otherwise) const
{
    throw ReasonedError(failure_text(*port_), failure_reason(*port_, otherwise));
}

void QtSerialLink::write(std::span<const std::uint8_t> bytes)
{
    port_->clearError();
    const auto size = static_cast<qint64>(bytes.size());
    if (port_->write(reinterpret_cast<const char*>(bytes.data()), size) != size)
        fail(FailureReason::write_failed);
    // Hand the bytes over at once; wait only for what the driver did not take.
    port_->flush();
    if (port_->error() != QSerialPort::NoError)
        fail(FailureReason::write_failed);
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(-1))
            fail(FailureReason::write_failed);
    }
}

std::vector<std::uint8_t> QtSerialLink::read(std::size_t count)
{
    std::vector<std::uint8_t> received(count);
    std::size_t filled = 0;
    const auto deadline = std::chrono::steady_clock::now() + read_timeout_;
    for (;;) {
        const qint64 taken = port_->read(reinterpret_cast<char*>(received.data() + filled),
                                         static_cast<qint64>(count - filled));
        if (taken < 0)
            fail(FailureReason::read_failed);
        filled += static_cast<std::size_t>(taken);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (filled == count || left.count() <= 0)
            break;
        // Only the wait's own error counts: an earlier, harmless one (a pty
        // refuses some line ioctls) must not turn a good read into a failure.
        port_->clearError();
        if (!port_->waitForReadyRead(static_cast<int>(left.count()))
            && port_->error() != QSerialPort::NoError
            && port_->error() != QSerialPort::TimeoutError)
            fail(FailureReason::read_failed);
    }
    received.resize(filled);
    return received;
}

void QtSerialLink::discard_input()
{
    port_->clearError();
    // clear() drops QSerialPort's own buffer as well as the driver's queue.
    if (!port_->clear(QSerialPort::Input))
        fail(FailureReason::read_failed);
}

// QSerialPort takes bytes in from the system only inside its waits, so bytes
// that arrived since the last one are in the system's buffer alone. A query
// that fails counts as input: a reply is then not trusted.
bool QtSerialLink::system_holds_input() const
{
#ifdef _WIN32
    // Qt's back end reads through overlapped I/O into its own buffer; what
    // the driver holds beyond that is its input queue, cbInQue.
    // ClearCommError also resets the driver's line error flags; a byte
    // damaged on the line still fails the reply's checks.
    COMSTAT status{};
    DWORD errors = 0;
    return !ClearCommError(port_->handle(), &errors, &status) || status.cbInQue > 0;
#else
    int waiting = 0;
    return ioctl(port_->handle(), FIONREAD, &waiting) != 0 || waiting > 0;
#endif
}

bool QtSerialLink::wait_for_input(std::chrono::milliseconds wait)
{
    if (port_->bytesAvailable() > 0 || system_holds_input())
        return true;
    if (wait.count() == 0)
        return false;
    port_->clearError();
    if (!port_->waitForReadyRead(static_cast<int>(wait.count()))
        && port_->error() != QSerialPort::NoError
        && port_->error() != QSerialPort::TimeoutError)
        fail(FailureReason::read_failed);
    return port_->bytesAvailable() > 0;
}

std::unique_ptr<SerialLink> open_serial_link(const std::string& port_name, std::int32_t baud,
                                             std::chrono::milliseconds read_timeout)
{
    return std::make_unique<QtSerialLink>(port_name, baud, read_timeout);
}
