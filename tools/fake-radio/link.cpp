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

template <class Stream>
class StreamLink : public Link, public std::enable_shared_from_this<StreamLink<Stream>> {
public:
    StreamLink(Stream stream, const Faults& faults, FrameHandler on_frame, CloseHandler on_closed)
        : _stream(std::move(stream)),
          faults_(faults),
          on_frame_(std::move(on_frame)),
          on_closed_(std::move(on_closed)),
          _wake(_stream.get_executor()),
          pause_(_stream.get_executor()) {}

    void start() {
        auto self = this->shared_from_this();
        asio::co_spawn(
            _stream.get_executor(), [self] { return self->read_loop(); }, asio::detached);
        asio::co_spawn(
            _stream.get_executor(), [self] { return self->write_loop(); }, asio::detached);
    }

    void send(const Bytes& frame) override {
        if (_closed) return;
        Bytes wire;
        if (faults_.junk) wire.assign(JUNK.begin(), JUNK.end());
        Bytes framed = meshcore::encode_frame(meshcore::RADIO_TO_APP, frame);
        wire.insert(wire.end(), framed.begin(), framed.end());
        outbox_.push_back(std::move(wire));
        _wake.cancel();
    }

    void close() override {
        if (_closed) return;
        _closed = true;
        asio::error_code ignored;
        _stream.close(ignored);
        _wake.cancel();
        pause_.cancel();
    }

private:
    awaitable<void> read_loop() {
        meshcore::FrameReader reader(meshcore::APP_TO_RADIO);
        std::array<std::uint8_t, 512> buffer;
        asio::error_code error;
        while (!_closed) {
            std::size_t got = co_await _stream.async_read_some(
                asio::buffer(buffer), asio::redirect_error(use_awaitable, error));
            if (error) break;
            for (Bytes& frame : reader.feed(std::span(buffer.data(), got))) {
                if (_closed) break;
                on_frame_(std::move(frame));
            }
        }
        close();
        if (on_closed_) on_closed_();
    }

    awaitable<void> write_loop() {
        asio::error_code error;
        while (!_closed) {
            if (outbox_.empty()) {
                _wake.expires_at(asio::steady_timer::time_point::max());
                co_await _wake.async_wait(asio::redirect_error(use_awaitable, error));
                continue;
            }
            if (faults_.merge) {
                co_await wait(MERGE_WINDOW);
                Bytes together;
                for (const Bytes& wire : outbox_)
                    together.insert(together.end(), wire.begin(), wire.end());
                outbox_.clear();
                co_await write(together);
            } else if (faults_.split) {
                Bytes wire = std::move(outbox_.front());
                outbox_.pop_front();
                for (std::size_t at = 0; at < wire.size() && !_closed; at += SPLIT_PIECE) {
                    co_await write(
                        std::span(wire).subspan(at, std::min(SPLIT_PIECE, wire.size() - at)));
                    co_await wait(SPLIT_GAP);
                }
            } else {
                Bytes wire = std::move(outbox_.front());
                outbox_.pop_front();
                co_await write(wire);
            }
        }
    }

    awaitable<void> write(std::span<const std::uint8_t> bytes) {
        asio::error_code error;
        co_await asio::async_write(_stream, asio::buffer(bytes.data(), bytes.size()),
                                   asio::redirect_error(use_awaitable, error));
        if (error) close();
    }

    awaitable<void> wait(std::chrono::milliseconds duration) {
        asio::error_code error;
        pause_.expires_after(duration);
        co_await pause_.async_wait(asio::redirect_error(use_awaitable, error));
    }

    Stream _stream;
    const Faults& faults_;
    FrameHandler on_frame_;
    CloseHandler on_closed_;
    asio::steady_timer _wake;
    asio::steady_timer pause_;
    std::deque<Bytes> outbox_;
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

template std::shared_ptr<Link> start_link(asio::ip::tcp::socket, const Faults&, Link::FrameHandler,
                                          Link::CloseHandler);
template std::shared_ptr<Link> start_link(asio::posix::stream_descriptor, const Faults&,
                                          Link::FrameHandler, Link::CloseHandler);

}  // namespace fake_radio
