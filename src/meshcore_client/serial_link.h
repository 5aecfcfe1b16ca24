#pragma once
// The radio's USB serial companion link, with the control-line policy that boards need:
// ESP32 boards behind a USB-UART bridge reset or hang when DTR or RTS is asserted, while
// native-USB boards drop their replies unless DTR is asserted.

#include <asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "meshcore_client/link.h"

namespace meshcore {

struct SerialLines {
    bool dtr = false;
    bool rts = false;
    bool operator==(const SerialLines&) const = default;
};

// Whether a port of that name is there (also when another program holds it open): a device
// file on Linux, "COM5" or "\\.\COM10" on Windows.
bool serial_port_exists(const std::string& port);

// The USB vendor id behind a serial port name, from sysfs; nothing for a port that is not a
// USB device (a pty, a built-in UART) or on systems without sysfs.
std::optional<std::uint16_t> usb_vendor_id(const std::string& port);
// True for the CP210x, CH340/CH9102 and FTDI bridges.
bool is_usb_uart_bridge(std::optional<std::uint16_t> vendor_id);
// Bridges: DTR and RTS off. Everything else: DTR on, RTS off.
SerialLines initial_serial_lines(std::optional<std::uint16_t> vendor_id);

class SerialLink : public Link {
public:
    // Sets DTR and RTS; false when the port has no such lines (a pty says ENOTTY).
    virtual bool set_lines(SerialLines lines) = 0;
};

// Opens the port at the baud rate, 8N1, no flow control. Throws OpenError.
std::shared_ptr<SerialLink> open_serial_link(const asio::any_io_executor& executor,
                                             const std::string& port, unsigned baud_rate);

}  // namespace meshcore
