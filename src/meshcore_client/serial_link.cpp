/*
 * Opens a serial port as a frame link and decides how its control lines start. open_serial_link
 * sets the port to 8N1 with no flow control, drops stale input, and wraps the port in an
 * AsioSerialLink. That link passes start, send and close on to a shared StreamLink and adds
 * set_lines. To pick the starting lines, usb_vendor_id turns the port name into a vendor id from
 * sysfs, and initial_serial_lines uses that id to decide whether DTR starts off or on.
 */
#include "meshcore_client/serial_link.h"

#include <asio/serial_port.hpp>
#include <filesystem>
#include <fstream>

#include "meshcore_client/stream_link.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace meshcore {

namespace {

class AsioSerialLink final : public SerialLink {
public:
    explicit AsioSerialLink(asio::serial_port port)
        : _stream(std::make_shared<StreamLink<asio::serial_port>>(std::move(port), "serial")) {}
    // Pending read and write handlers hold the StreamLink too. Closing it here makes those
    // handlers return instead of calling into this dropped link.
    ~AsioSerialLink() override { _stream->close(); }

    // The callbacks are copied onto the stream when start runs, so they must be set on this link
    // before then; setting them later never reaches the stream.
    void start() override {
        _stream->on_frame = on_frame;
        _stream->on_closed = on_closed;
        _stream->start();
    }
    void send(Bytes frame) override { _stream->send(std::move(frame)); }
    void close() override { _stream->close(); }

    bool set_lines(SerialLines lines) override {
        auto handle = _stream->stream().native_handle();
#if defined(_WIN32)
        // If the DTR change fails, the RTS change is not attempted.
        return EscapeCommFunction(handle, lines.dtr ? SETDTR : CLRDTR) &&
               EscapeCommFunction(handle, lines.rts ? SETRTS : CLRRTS);
#else
        int dtr = TIOCM_DTR;
        int rts = TIOCM_RTS;
        // Both ioctls run even when the DTR one fails, so RTS is still set; the result is true
        // only when both succeeded.
        bool ok = ioctl(handle, lines.dtr ? TIOCMBIS : TIOCMBIC, &dtr) == 0;
        return ioctl(handle, lines.rts ? TIOCMBIS : TIOCMBIC, &rts) == 0 && ok;
#endif
    }

private:
    std::shared_ptr<StreamLink<asio::serial_port>> _stream;
};

}  // namespace

std::optional<std::uint16_t> usb_vendor_id(const std::string& port) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // canonical resolves a symlinked name, such as one under /dev/serial/by-id, to the real node,
    // whose file name (e.g. ttyUSB0) then indexes /sys/class/tty; a port that does not exist gives
    // nothing.
    fs::path device = fs::canonical(port, ec);
    if (ec) return std::nullopt;
    // /sys/class/tty/ttyUSB0/device leads into the USB interface; idVendor sits in one of
    // the USB device folders above it.
    fs::path dir = fs::canonical(fs::path("/sys/class/tty") / device.filename() / "device", ec);
    // Climbs one parent at a time until a folder holds an idVendor that reads as hex, stopping at
    // the root; a failed canonical (no sysfs entry) skips the loop.
    for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        std::ifstream file(dir / "idVendor");
        unsigned value = 0;
        if (file >> std::hex >> value) return static_cast<std::uint16_t>(value);
    }
    return std::nullopt;
}

bool is_usb_uart_bridge(std::optional<std::uint16_t> vendor_id) {
    // An empty optional compares unequal to each id, so an unknown vendor counts as no bridge.
    return vendor_id == 0x10C4 || vendor_id == 0x1A86 || vendor_id == 0x0403;
}

SerialLines initial_serial_lines(std::optional<std::uint16_t> vendor_id) {
    // Example: a bridge id gives DTR off and RTS off; nullopt (a pty, no sysfs) gives DTR on and
    // RTS off.
    return {.dtr = !is_usb_uart_bridge(vendor_id), .rts = false};
}

std::shared_ptr<SerialLink> open_serial_link(const asio::any_io_executor& executor,
                                             const std::string& port, unsigned baud_rate) {
    asio::serial_port serial(executor);
    std::error_code ec;
    serial.open(port, ec);
    if (ec) throw OpenError("cannot open serial port " + port + ": " + ec.message());
    using asio::serial_port_base;
    // Each option is tried only while every earlier one succeeded, so ec carries the first failure
    // into the single error below.
    serial.set_option(serial_port_base::baud_rate(baud_rate), ec);
    if (!ec) serial.set_option(serial_port_base::character_size(8), ec);
    if (!ec) serial.set_option(serial_port_base::parity(serial_port_base::parity::none), ec);
    if (!ec) serial.set_option(serial_port_base::stop_bits(serial_port_base::stop_bits::one), ec);
    if (!ec) {
        serial.set_option(serial_port_base::flow_control(serial_port_base::flow_control::none), ec);
    }
    if (ec) throw OpenError("cannot set up serial port " + port + ": " + ec.message());
        // Whatever waited in the port's buffer (old replies, boot text) is not for this session.
#if defined(_WIN32)
    PurgeComm(serial.native_handle(), PURGE_RXCLEAR);
#else
    tcflush(serial.native_handle(), TCIFLUSH);
#endif
    return std::make_shared<AsioSerialLink>(std::move(serial));
}

}  // namespace meshcore
