#include "port_lister.h"

#include <QSerialPortInfo>

std::vector<std::string> list_serial_ports()
{
    std::vector<std::string> names;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        names.push_back(port.portName().toStdString());
    return names;
}
