#pragma once

// Who a device is, as its records name it: enough to tell it from every
// other device a station has written.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// A board, as hidapi lists it.
struct BoardIdentity {
    std::string path;  // hidapi's path
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string product;  // the product string; empty when it has none
    std::string serial;   // the serial number; empty when it has none
};

// A transmitter, by its port and what the system tells of the serial
// adapter behind the port (nothing for a port it does not list, such as a
// pseudo-terminal). The transmitter itself has no serial number.
struct PortIdentity {
    struct Adapter {
        std::optional<std::uint16_t> vendor_id;
        std::optional<std::uint16_t> product_id;
        std::string serial;
        std::string description;
        std::string manufacturer;
    };
    std::string port;  // as given
    std::optional<Adapter> adapter;
};

using DeviceIdentity = std::variant<BoardIdentity, PortIdentity>;

// How the lines name the device: a board's path, a transmitter's port.
inline std::string device_name(const DeviceIdentity& identity)
{
    if (const auto* board = std::get_if<BoardIdentity>(&identity))
        return board->path;
    return std::get<PortIdentity>(identity).port;
}

// The device's own serial number: a board's, none for a transmitter.
inline std::string device_serial(const DeviceIdentity& identity)
{
    if (const auto* board = std::get_if<BoardIdentity>(&identity))
        return board->serial;
    return {};
}
