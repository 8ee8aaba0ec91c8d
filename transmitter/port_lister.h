#pragma once

#include <functional>
#include <string>
#include <vector>

// Lists the system's serial ports by the names under which they are opened,
// in the order the serial-port facility gives them. The window takes one of
// these so that tests can offer ports of their own.
using PortLister = std::function<std::vector<std::string>()>;

// The names of QSerialPortInfo::availablePorts().
std::vector<std::string> list_serial_ports();
