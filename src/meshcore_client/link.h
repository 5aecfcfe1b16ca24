#pragma once
// A link to a radio at the level of whole frames. TCP and serial cut frames out of a byte
// stream; a Bluetooth LE link carries one frame per write and per notification. An
// implementation calls its callbacks on the client's event-loop thread only.

#include <functional>
#include <stdexcept>
#include <string>

#include "meshcore/value.h"

namespace meshcore {

// Opening a link or starting the session failed; what() says why, for the user.
struct OpenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Nothing listens at the address: trying again will not help.
struct RefusedError : OpenError {
    using OpenError::OpenError;
};

class Link {
public:
    virtual ~Link() = default;

    // Each whole frame from the radio (code byte first).
    std::function<void(Bytes frame)> on_frame;
    // Once, when the link fails or the radio drops it, with a reason such as
    // "tcp_disconnect"; never after close().
    std::function<void(const std::string& reason)> on_closed;

    // Starts delivering frames; the callbacks are set by then.
    virtual void start() = 0;
    // Queues one frame (1 to MAX_FRAME_SIZE bytes); frames leave in order. A failure is
    // reported through on_closed.
    virtual void send(Bytes frame) = 0;
    virtual void close() = 0;
};

}  // namespace meshcore
