#pragma once

#include <QSerialPortInfo>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Lists the system's serial ports by the names under which they are opened,
// in the order the serial-port facility gives them. The window takes one of
// these so that tests can offer ports of their own.
using PortLister = std::function<std::vector<std::string>()>;

// The names of QSerialPortInfo::availablePorts(). On Linux the facility is
// asked again only when the system's set of tty devices has changed since
// the last call; until then the names of that call are returned.
std::vector<std::string> list_serial_ports();

// The device a port name stands for, as the serial port facility resolves
// names: "ttyUSB0" and "/dev/ttyUSB0", or a path through a link, are the
// same port; on Windows "com3" and "\\.\COM3" are.
std::string port_identity(const std::string& name);

// Whether the port is there to be opened: its device file exists (on
// Windows, the system lists it).
bool port_present(const std::string& name);

// What the serial-port facility lists for the port `name`, found by its
// identity: the serial adapter's USB ids, serial number and description where
// it has them; nothing for a port it does not list (a pseudo-terminal).
std::optional<QSerialPortInfo> listed_port(const std::string& name);
