#pragma once
// One byte-stream link to an app (a TCP client or a serial port): cuts the app's frames out
// of what it reads, and writes the radio's frames with the write faults switched on.

#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>

#include "faults.h"
#include "meshcore/value.h"
#include "serial_device.h"

namespace fake_radio {

class Link {
public:
    using FrameHandler = std::function<void(meshcore::Bytes frame)>;
    using CloseHandler = std::function<void()>;

    virtual ~Link() = default;
    // Frames leave in order; faults are read when each frame is written.
    virtual void send(const meshcore::Bytes& frame) = 0;
    // Ends the link; the close handler runs once the reader has stopped.
    virtual void close() = 0;
};

// Starts reading and writing at once. The faults must outlive the link.
template <class Stream>
std::shared_ptr<Link> start_link(Stream stream, const Faults& faults, Link::FrameHandler on_frame,
                                 Link::CloseHandler on_closed);

extern template std::shared_ptr<Link> start_link(asio::ip::tcp::socket, const Faults&,
                                                 Link::FrameHandler, Link::CloseHandler);
extern template std::shared_ptr<Link> start_link(SerialDevice, const Faults&, Link::FrameHandler,
                                                 Link::CloseHandler);

}  // namespace fake_radio
