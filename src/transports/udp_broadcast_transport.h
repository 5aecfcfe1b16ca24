#pragma once
// Peer-to-peer sync over UDP broadcast on the local IPv4 subnet (WiFi, wired LAN, an AREDN
// mesh), with no server: every station broadcasts its lines on one shared port and listens
// there for everyone's, its own included.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sync/transport.h"
#include "transports/udp_socket.h"

namespace mesh_sync {

class UDPBroadcastTransport : public Transport {
public:
    static constexpr int DEFAULT_PORT = 4000;
    static constexpr std::string_view DEFAULT_ADDRESS = "255.255.255.255";
    // Separates an event tag from the line, so two events on one network do not hear each other.
    static constexpr char SEP = '\x1F';
    static constexpr std::size_t MAX_DATAGRAM = 4096;

    // An empty, zero or unparseable port gives 4000; an empty address the limited broadcast.
    explicit UDPBroadcastTransport(std::string_view port = {}, std::string_view address = {},
                                   std::string_view tag = {});
    ~UDPBroadcastTransport() override;
    UDPBroadcastTransport(const UDPBroadcastTransport&) = delete;
    UDPBroadcastTransport& operator=(const UDPBroadcastTransport&) = delete;

    // Throws TransportError when the address is unknown or the port cannot be bound.
    void start() override;
    // Drops the line before start and after stop; send errors only reach the debug log.
    void send(const std::string& text) override;
    // The receive thread ends within one receive time-out.
    void stop() override;

    const int port;
    const std::string address;
    const std::string tag;

private:
    void _receive_loop();
    std::vector<std::string> _lines_for_us(std::string_view datagram) const;

    udp::Socket _rx_sock = udp::NO_SOCKET;
    std::mutex _tx_mutex;  // send() may race stop() closing the socket
    udp::Socket _tx_sock = udp::NO_SOCKET;
    udp::Address _destination;
    std::atomic<bool> _stop{false};
    std::thread _rx_thread;
};

}  // namespace mesh_sync
