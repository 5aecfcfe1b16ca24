#pragma once
// The message-bus interface shared by the radio link and the check-in sync library.

#include <cstddef>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace mesh_sync {

// What a failed start() throws; what() is the text shown to the user.
struct TransportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Called with each line heard on the bus, on a background thread of the transport.
    std::function<void(const std::string&)> on_receive;
    // False on a bus that must not carry periodic heartbeats.
    bool wants_heartbeat = true;
    // Called by stop() with each line handed to send() that never left (a radio that never
    // confirmed it, a relay that never took it), so that its owner may keep it for later.
    std::function<void(const std::string&)> on_not_sent;

    // Blocks until the bus is usable; throws TransportError (or another std::exception).
    virtual void start() = 0;
    // Queues one line; never blocks on the network.
    virtual void send(const std::string& text) = 0;
    // The longest line, in bytes, that reaches the other stations whole.
    virtual std::size_t max_line_bytes() const { return std::numeric_limits<std::size_t>::max(); }
    virtual void stop() {}
};

}  // namespace mesh_sync
