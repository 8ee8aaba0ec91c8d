#pragma once

// The console program quellan-flash as a function of its arguments, so that
// tests can run it with short time-outs and their own port list.

#include "console_front.h"
#include "port_lister.h"
#include "serial_flasher.h"

#include <QStringList>

inline constexpr const char* QUELLAN_FLASH = "quellan-flash";

// Who the transmitter on port `name` is, as its records name it: the port
// and the serial adapter the system lists behind it.
PortIdentity port_record_identity(const std::string& name);

// `arguments` begin with the program name. Every port written gets
// `timing`; the default is the transmitter's real time-outs.
ConsoleRun run_quellan_flash(const QStringList& arguments, ConsoleScreen& screen, SerialTiming timing = {},
                             const PortLister& list_ports = list_serial_ports);
