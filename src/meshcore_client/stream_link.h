/*
 * Turns an Asio byte stream into a frame link. read_more keeps one read pending into a fixed
 * buffer, feeds the bytes to a FrameReader and hands each whole frame to on_frame. send encodes
 * each frame into a queue that write_front drains one async_write at a time. Every handler holds a
 * shared pointer to the link, so the link must be owned by a shared_ptr before start or send, and
 * it lives while any operation is pending. Handlers check _closed first, so the first read or
 * write error reports on_closed once, and close() reports nothing.
 */
#pragma once
// A Link over an Asio byte stream (TCP socket, serial port). Internal to the links' sources:
// it pulls in Asio.

#include <array>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/write.hpp>
#include <deque>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "meshcore/frame.h"
#include "meshcore_client/link.h"

namespace meshcore {

template <class Stream>
class StreamLink : public Link, public std::enable_shared_from_this<StreamLink<Stream>> {
public:
    // kind names the link in disconnect reasons: "tcp", "serial".
    StreamLink(Stream stream, std::string kind)
        : _stream(std::move(stream)), _kind(std::move(kind)) {}

    void start() override { read_more(); }

    void send(Bytes frame) override {
        // Frames sent after close are dropped without notice.
        if (_closed) return;
        _writes.push_back(encode_frame(APP_TO_RADIO, frame));
        // A write starts only when the queue was empty; otherwise the running write's handler
        // takes the next frame, so frames leave in order and never overlap.
        if (_writes.size() == 1) write_front();
    }

    void close() override {
        _closed = true;
        std::error_code ignored;
        _stream.close(ignored);
    }

    Stream& stream() { return _stream; }

private:
    void read_more() {
        _stream.async_read_some(asio::buffer(_chunk), [self = this->shared_from_this()](
                                                          std::error_code ec, std::size_t size) {
            if (self->_closed) return;
            if (ec) return self->fail(self->_kind + "_disconnect");
            for (Bytes& frame : self->_reader.feed(std::span(self->_chunk).first(size))) {
                if (self->on_frame) self->on_frame(std::move(frame));
                // on_frame may close the link; the rest of this chunk's frames are then dropped
                // and no further read starts.
                if (self->_closed) return;
            }
            self->read_more();
        });
    }

    void write_front() {
        asio::async_write(_stream, asio::buffer(_writes.front()),
                          [self = this->shared_from_this()](std::error_code ec, std::size_t) {
                              if (self->_closed) return;
                              if (ec) {
                                  return self->fail(self->_kind + "_write_failed: " + ec.message());
                              }
                              // The front is popped only after its write completes, because
                              // async_write reads that buffer until then.
                              self->_writes.pop_front();
                              if (!self->_writes.empty()) self->write_front();
                          });
    }

    void fail(const std::string& reason) {
        close();
        // on_closed is copied before the call, so a callback that reassigns on_closed does not
        // destroy the function while it runs.
        if (auto callback = on_closed) callback(reason);
    }

    Stream _stream;
    std::string _kind;
    FrameReader _reader{RADIO_TO_APP};
    std::array<std::uint8_t, 512> _chunk{};
    std::deque<Bytes> _writes;
    bool _closed = false;
};

}  // namespace meshcore
