#pragma once
// A Link over an Asio byte stream (TCP socket, serial port). Internal to the links' sources:
// it pulls in Asio.

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/write.hpp>
#include <array>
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
        : stream_(std::move(stream)), kind_(std::move(kind)) {}

    void start() override { read_more(); }

    void send(Bytes frame) override {
        if (closed_) return;
        writes_.push_back(encode_frame(APP_TO_RADIO, frame));
        if (writes_.size() == 1) write_front();
    }

    void close() override {
        closed_ = true;
        std::error_code ignored;
        stream_.close(ignored);
    }

    Stream& stream() { return stream_; }

private:
    void read_more() {
        stream_.async_read_some(
            asio::buffer(chunk_), [self = this->shared_from_this()](std::error_code ec,
                                                                     std::size_t size) {
                if (self->closed_) return;
                if (ec) return self->fail(self->kind_ + "_disconnect");
                for (Bytes& frame : self->reader_.feed(std::span(self->chunk_).first(size))) {
                    if (self->on_frame) self->on_frame(std::move(frame));
                    if (self->closed_) return;
                }
                self->read_more();
            });
    }

    void write_front() {
        asio::async_write(stream_, asio::buffer(writes_.front()),
                          [self = this->shared_from_this()](std::error_code ec, std::size_t) {
                              if (self->closed_) return;
                              if (ec) {
                                  return self->fail(self->kind_ + "_write_failed: " +
                                                    ec.message());
                              }
                              self->writes_.pop_front();
                              if (!self->writes_.empty()) self->write_front();
                          });
    }

    void fail(const std::string& reason) {
        close();
        if (auto callback = on_closed) callback(reason);
    }

    Stream stream_;
    std::string kind_;
    FrameReader reader_{RADIO_TO_APP};
    std::array<std::uint8_t, 512> chunk_{};
    std::deque<Bytes> writes_;
    bool closed_ = false;
};

}  // namespace meshcore
