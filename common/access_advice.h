#pragma once

#include <string>

// What to do when the system refuses the user a device node. Each returns
// the lines to put below an open failure's first line, starting with a line
// break, or an empty string when the node is missing, the user may open it
// or the host is not Linux: the failure then has another cause and its own
// text says enough. The advice is right for the node: when a group other
// than root's may read and write it, join that group; otherwise what an
// administrator would do. The node's path is always named.

// The board's hidraw node (the hidapi path on Linux).
std::string board_access_advice(const std::string& node);

// A serial port by the name the user chose ("ttyUSB0" or a full path).
std::string serial_access_advice(const std::string& port_name);

// The kernel's verdict on the real user reading and writing `node`, access
// control lists included: the error number that refuses it (ENOENT for a
// node that is gone, EACCES for one refused), or 0 when the user may, or
// when the host is not Linux.
int node_access_error(const std::string& node);
