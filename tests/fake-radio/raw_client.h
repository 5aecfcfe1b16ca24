#pragma once
// An app end for tests: writes raw companion frames to the radio over a TCP socket or a
// serial port and reads its frames back, keeping pushes apart from replies.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "meshcore/frame.h"
#include "meshcore/value.h"

namespace fake_radio::testing {

using namespace std::chrono_literals;

class RawClient {
public:
    // Connects to 127.0.0.1:port.
    static RawClient tcp(std::uint16_t port);
    // Opens a serial device (a pty end) in raw mode.
    static RawClient serial(const std::string& path);
    ~RawClient();
    RawClient(RawClient&& other) noexcept;
    RawClient& operator=(RawClient&&) = delete;

    void send(const meshcore::Bytes& frame);
    void send_raw(const meshcore::Bytes& bytes);

    // Each gives the first frame not yet taken that fits, waiting up to the timeout for it:
    // any frame; a reply (code below 0x80); a push with the code.
    std::optional<meshcore::Bytes> next_frame(std::chrono::milliseconds timeout = 5s);
    std::optional<meshcore::Bytes> next_reply(std::chrono::milliseconds timeout = 5s);
    std::optional<meshcore::Bytes> next_push(std::uint8_t code,
                                             std::chrono::milliseconds timeout = 5s);
    // Sends a command and waits for its reply.
    std::optional<meshcore::Bytes> command(const meshcore::Bytes& frame,
                                           std::chrono::milliseconds timeout = 5s);
    // True when the radio closes the link within the timeout.
    bool closed_within(std::chrono::milliseconds timeout);

    // Frames read and not taken yet, in arrival order.
    const std::deque<meshcore::Bytes>& untaken() const { return _frames; }
    // How many bytes each read returned, for checking split and merged writes.
    const std::vector<std::size_t>& read_sizes() const { return _read_sizes; }
    std::size_t junk_skipped() const { return _reader.skipped(); }

private:
    explicit RawClient(int fd);
    // False on timeout or end of stream.
    bool read_more(std::chrono::steady_clock::time_point deadline);
    template <class Fits>
    std::optional<meshcore::Bytes> take(Fits fits, std::chrono::milliseconds timeout);

    int _fd;
    bool _eof = false;
    meshcore::FrameReader _reader{meshcore::RADIO_TO_APP};
    std::deque<meshcore::Bytes> _frames;
    std::vector<std::size_t> _read_sizes;
};

}  // namespace fake_radio::testing
