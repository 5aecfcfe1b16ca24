/*
 * Acts as the app end of a link to the fake radio over TCP or a serial pty. It sends commands as
 * app-to-radio frames and reads radio-to-app frames back through a FrameReader into a queue of
 * untaken frames. Every wait goes through take, which first scans frames already queued for the
 * first one that fits and reads more only until the deadline. A frame that does not fit stays
 * queued for a later call, so a push that arrives before a reply is not lost. End of stream is
 * sticky: after the peer closes, no call reads again.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "meshcore/codes.h"

namespace fake_radio::testing {

using meshcore::Bytes;

RawClient::RawClient(int fd) : _fd(fd) {}

// The moved-from client gets fd -1, so only one destructor closes the descriptor.
RawClient::RawClient(RawClient&& other) noexcept
    : _fd(std::exchange(other._fd, -1)),
      _eof(other._eof),
      _reader(std::move(other._reader)),
      _frames(std::move(other._frames)),
      _read_sizes(std::move(other._read_sizes)) {}

RawClient::~RawClient() {
    if (_fd >= 0) ::close(_fd);
}

RawClient RawClient::tcp(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved before close, which could overwrite it.
        int error = errno;
        if (fd >= 0) ::close(fd);
        throw std::system_error(error, std::generic_category(), "connect to the fake radio");
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return RawClient(fd);
}

RawClient RawClient::serial(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
    termios settings{};
    // tcgetattr fails on a descriptor that is not a terminal, and the settings are then left
    // alone. In raw mode, no echo or byte translation touches the binary frames.
    if (::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    return RawClient(fd);
}

void RawClient::send(const Bytes& frame) {
    send_raw(meshcore::encode_frame(meshcore::APP_TO_RADIO, frame));
}

void RawClient::send_raw(const Bytes& bytes) {
    // write may take only part of the buffer, so the loop continues from where the last write
    // stopped.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(_fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0)
            throw std::system_error(errno, std::generic_category(), "write to the fake radio");
        done += static_cast<std::size_t>(wrote);
    }
}

bool RawClient::read_more(std::chrono::steady_clock::time_point deadline) {
    if (_eof) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already past returns without polling. It does not mark end of stream.
    if (left.count() <= 0) return false;
    pollfd waiting{_fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    std::uint8_t buffer[4096];
    ssize_t got = ::read(_fd, buffer, sizeof buffer);
    // A read of 0 means the peer closed, and an error counts the same. Both set _eof for good.
    if (got <= 0) {
        _eof = true;
        return false;
    }
    _read_sizes.push_back(static_cast<std::size_t>(got));
    // One read can hold part of a frame or several frames. The reader keeps any partial bytes
    // until the rest arrives.
    for (Bytes& frame : _reader.feed(std::span(buffer, static_cast<std::size_t>(got)))) {
        _frames.push_back(std::move(frame));
    }
    return true;
}

template <class Fits>
std::optional<Bytes> RawClient::take(Fits fits, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t checked = 0;
    // Frames already queued are scanned before any read, so even a zero timeout finds them.
    // checked is not reset, because new frames are only appended behind the ones already rejected.
    do {
        for (; checked < _frames.size(); ++checked) {
            if (fits(_frames[checked])) {
                Bytes frame = std::move(_frames[checked]);
                _frames.erase(_frames.begin() + static_cast<std::ptrdiff_t>(checked));
                return frame;
            }
        }
    } while (read_more(deadline));
    return std::nullopt;
}

std::optional<Bytes> RawClient::next_frame(std::chrono::milliseconds timeout) {
    return take([](const Bytes&) { return true; }, timeout);
}

std::optional<Bytes> RawClient::next_reply(std::chrono::milliseconds timeout) {
    return take([](const Bytes& frame) { return !meshcore::is_push(frame[0]); }, timeout);
}

std::optional<Bytes> RawClient::next_push(std::uint8_t code, std::chrono::milliseconds timeout) {
    return take([code](const Bytes& frame) { return frame[0] == code; }, timeout);
}

std::optional<Bytes> RawClient::command(const Bytes& frame, std::chrono::milliseconds timeout) {
    send(frame);
    // Pushes that arrive before the reply stay queued for next_push.
    return next_reply(timeout);
}

bool RawClient::closed_within(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Keeps reading until end of stream or the deadline. Frames read meanwhile are queued, not
    // dropped.
    while (read_more(deadline)) {
    }
    return _eof;
}

}  // namespace fake_radio::testing
