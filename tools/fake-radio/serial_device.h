#pragma once
// The serial side of the fake radio: one end of a pty pair on Linux, a COM port on Windows.

#include <asio/io_context.hpp>
#include <string>

#if defined(_WIN32)
#include <asio/serial_port.hpp>
#else
#include <asio/posix/stream_descriptor.hpp>
#endif

namespace fake_radio {

#if defined(_WIN32)
using SerialDevice = asio::serial_port;
#else
using SerialDevice = asio::posix::stream_descriptor;
#endif

// Raw bytes at 115200 baud. Throws std::system_error naming the port.
SerialDevice open_serial_device(asio::io_context& io, const std::string& path);

}  // namespace fake_radio
