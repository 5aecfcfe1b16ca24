#include <system_error>

#include "serial_device.h"

namespace fake_radio {

// Asio turns "COM5" into "\\.\COM5", the form every COM port can be opened by.
SerialDevice open_serial_device(asio::io_context& io, const std::string& path) {
    SerialDevice port(io);
    std::error_code error;
    port.open(path, error);
    if (!error) port.set_option(asio::serial_port_base::baud_rate(115200), error);
    if (error) throw std::system_error(error, "cannot open serial port " + path);
    return port;
}

}  // namespace fake_radio
