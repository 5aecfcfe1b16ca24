/*
 * Carries companion frames over a TCP socket or a serial device. A read coroutine turns incoming
 * bytes into frames for the frame handler, and a write coroutine drains an outbox of framed
 * replies. Both share the owner's Faults by reference, so a fault change applies from the next
 * write. close() sets a flag, closes the stream and cancels both timers. That wakes the writer so
 * it exits, and makes the pending read fail, so the reader exits and then calls the close handler.
 */
#include "link.h"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <deque>
#include <string_view>
#include <type_traits>
#include <vector>

#include "meshcore/frame.h"

namespace fake_radio {

namespace {

using asio::awaitable;
using asio::use_awaitable;
using meshcore::Bytes;

// What a board prints on its UART besides frames; it holds no '>' so a reader resyncs.
constexpr std::string_view JUNK = "\r\n[dbg] radio rx ok, q=0\r\n\x01\x02\xff";
// Pieces of a split frame are this long and this far apart, so they arrive in separate reads.
constexpr std::size_t SPLIT_PIECE = 3;
constexpr auto SPLIT_GAP = std::chrono::milliseconds(2);
// Frames queued within this time go out in one write when merging.
constexpr auto MERGE_WINDOW = std::chrono::milliseconds(25);
// Frames waiting for a client that does not read; one more and the client is dropped, as a
// radio with a small send buffer would.
constexpr std::size_t OUTBOX_LIMIT = 512;

// The TCP firmware's reader: a header whose length is above MAX_FRAME_SIZE makes it
// discard that many bytes whole, so nothing inside an oversized frame is ever run as a
// command. Bytes before a marker are skipped.
class WholeFrameReader {
public:
    // Each call carries on where the last one stopped, because pending header bytes and the
    // discard count persist across reads. A header claiming, say, 4096 bytes when that exceeds
    // MAX_FRAME_SIZE makes the next 4096 bytes be skipped before a marker is looked for again; a
    // zero length just resets the search.
    std::vector<Bytes> feed(std::span<const std::uint8_t> bytes) {
        std::vector<Bytes> frames;
        for (std::uint8_t byte : bytes) {
            if (_discard > 0) {
                --_discard;
                continue;
            }
            if (_pending.empty() && byte != meshcore::APP_TO_RADIO) continue;
            _pending.push_back(byte);
            if (_pending.size() < meshcore::FRAME_HEADER_SIZE) continue;
            // The length is little-endian, in the two bytes after the marker.
            const std::size_t length = _pending[1] | (std::size_t{_pending[2]} << 8);
            if (length == 0 || length > meshcore::MAX_FRAME_SIZE) {
                _discard = length;
                _pending.clear();
                continue;
            }
            if (_pending.size() == meshcore::FRAME_HEADER_SIZE + length) {
                // The frame passed on excludes its header.
                frames.emplace_back(_pending.begin() + meshcore::FRAME_HEADER_SIZE, _pending.end());
                _pending.clear();
            }
        }
        return frames;
    }

private:
    Bytes _pending;
    std::size_t _discard = 0;
};

template <class Stream>
class StreamLink : public Link, public std::enable_shared_from_this<StreamLink<Stream>> {
public:
    // Both timers use the stream's executor, so their waits complete where the two loops run.
    StreamLink(Stream stream, const Faults& faults, FrameHandler on_frame, CloseHandler on_closed)
        : _stream(std::move(stream)),
          _faults(faults),
          _on_frame(std::move(on_frame)),
          _on_closed(std::move(on_closed)),
          _wake(_stream.get_executor()),
          _pause(_stream.get_executor()) {}

    void start() {
        // Each coroutine holds a shared pointer, so the link stays alive after its owner drops it,
        // until both loops return.
        auto self = this->shared_from_this();
        asio::co_spawn(
            _stream.get_executor(), [self] { return self->read_loop(); }, asio::detached);
        asio::co_spawn(
            _stream.get_executor(), [self] { return self->write_loop(); }, asio::detached);
    }

    void send(const Bytes& frame) override {
        if (_closed) return;
        // With 512 frames already waiting, the next send closes the link instead of queueing.
        if (_outbox.size() >= OUTBOX_LIMIT) {
            close();  // the client reads nothing: drop it rather than grow without end
            return;
        }
        Bytes wire;
        // The junk is part of the same outbox entry as its frame, so split and merge treat the two
        // as one piece of data.
        if (_faults.junk) wire.assign(JUNK.begin(), JUNK.end());
        Bytes framed = meshcore::encode_frame(meshcore::RADIO_TO_APP, frame);
        wire.insert(wire.end(), framed.begin(), framed.end());
        _outbox.push_back(std::move(wire));
        // Cancelling the wake timer ends the writer's endless wait, so it looks at the outbox
        // again.
        _wake.cancel();
    }

    void close() override {
        if (_closed) return;
        _closed = true;
        asio::error_code ignored;
        _stream.close(ignored);
        // Swapping with an empty deque releases the storage, which clear() need not do.
        std::deque<Bytes>().swap(_outbox);  // give the memory back
        _wake.cancel();
        // Cancelling the pause cuts a merge window or split gap short, so the writer sees the flag
        // sooner.
        _pause.cancel();
    }

private:
    awaitable<void> read_loop() {
        constexpr bool tcp = std::is_same_v<Stream, asio::ip::tcp::socket>;
        std::conditional_t<tcp, WholeFrameReader, meshcore::FrameReader> reader = [] {
            if constexpr (tcp) {
                return WholeFrameReader{};
            } else {
                return meshcore::FrameReader(meshcore::APP_TO_RADIO);
            }
        }();
        std::array<std::uint8_t, 512> buffer;
        asio::error_code error;
        while (!_closed) {
            std::size_t got = co_await _stream.async_read_some(
                asio::buffer(buffer), asio::redirect_error(use_awaitable, error));
            // Any read error ends the loop, including the one caused when close() shuts the
            // stream.
            if (error) break;
            for (Bytes& frame : reader.feed(std::span(buffer.data(), got))) {
                // A handler that closes this link stops the rest of the frames from the same read.
                if (_closed) break;
                _on_frame(std::move(frame));
            }
        }
        // The link is marked closed before the handler runs, so the owner can drop or replace it
        // from there.
        close();
        if (_on_closed) _on_closed();
    }

    awaitable<void> write_loop() {
        asio::error_code error;
        while (!_closed) {
            if (_outbox.empty()) {
                // A wait that only send() or close() can cut short; the cancel error is expected,
                // and the loop rechecks the flag and outbox.
                _wake.expires_at(asio::steady_timer::time_point::max());
                co_await _wake.async_wait(asio::redirect_error(use_awaitable, error));
                continue;
            }
            if (_faults.merge) {
                // Frames sent during the 25 ms wait join the ones already queued, and all of them
                // go out in one write.
                co_await wait(MERGE_WINDOW);
                Bytes together;
                for (const Bytes& wire : _outbox)
                    together.insert(together.end(), wire.begin(), wire.end());
                _outbox.clear();
                co_await write(together);
            } else if (_faults.split) {
                Bytes wire = std::move(_outbox.front());
                _outbox.pop_front();
                // A 10-byte entry goes out as 3, 3, 3 and 1 bytes with a 2 ms gap after each
                // piece; closing mid-frame stops the remaining pieces.
                for (std::size_t at = 0; at < wire.size() && !_closed; at += SPLIT_PIECE) {
                    co_await write(
                        std::span(wire).subspan(at, std::min(SPLIT_PIECE, wire.size() - at)));
                    co_await wait(SPLIT_GAP);
                }
            } else {
                Bytes wire = std::move(_outbox.front());
                _outbox.pop_front();
                co_await write(wire);
            }
        }
    }

    awaitable<void> write(std::span<const std::uint8_t> bytes) {
        asio::error_code error;
        co_await asio::async_write(_stream, asio::buffer(bytes.data(), bytes.size()),
                                   asio::redirect_error(use_awaitable, error));
        // A failed write closes the link, and the closed stream then ends the read loop.
        if (error) close();
    }

    awaitable<void> wait(std::chrono::milliseconds duration) {
        asio::error_code error;
        _pause.expires_after(duration);
        co_await _pause.async_wait(asio::redirect_error(use_awaitable, error));
    }

    Stream _stream;
    const Faults& _faults;
    FrameHandler _on_frame;
    CloseHandler _on_closed;
    asio::steady_timer _wake;
    asio::steady_timer _pause;
    std::deque<Bytes> _outbox;
    bool _closed = false;
};

}  // namespace

template <class Stream>
std::shared_ptr<Link> start_link(Stream stream, const Faults& faults, Link::FrameHandler on_frame,
                                 Link::CloseHandler on_closed) {
    auto link = std::make_shared<StreamLink<Stream>>(std::move(stream), faults, std::move(on_frame),
                                                     std::move(on_closed));
    link->start();
    return link;
}

// Only these two stream types are instantiated here, so start_link cannot be used with any other.
template std::shared_ptr<Link> start_link(asio::ip::tcp::socket, const Faults&, Link::FrameHandler,
                                          Link::CloseHandler);
template std::shared_ptr<Link> start_link(SerialDevice, const Faults&, Link::FrameHandler,
                                          Link::CloseHandler);

}  // namespace fake_radio
