/*
 * Opens a pty or serial port on POSIX as a non-blocking descriptor owned by Asio, and sets
 * terminals to raw 115200 baud.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "serial_device.h"

namespace fake_radio {

SerialDevice open_serial_device(asio::io_context& io, const std::string& path) {
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK suits Asio's
    // asynchronous reads.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open serial port " + path);
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) {  // not every device is a terminal
        ::cfmakeraw(&settings);
        ::cfsetspeed(&settings, B115200);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    return SerialDevice(io, fd);
}

}  // namespace fake_radio
