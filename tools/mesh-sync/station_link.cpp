/*
 * Builds the transport that the command line asked for and wraps it in a StationLink, together
 * with whatever status hooks that transport offers. The relay and meshchat links get a trouble
 * hook that reads last_error. The radio link gets an unconfirmed hook. The bus and UDP links get
 * neither.
 */
#include "station_link.h"

#include <cstdio>
#include <random>

#include "files/utf8_path.h"
#include "radio_link_transport.h"
#include "transports/cell_transport.h"
#include "transports/fake_mesh.h"
#include "transports/meshchat_transport.h"
#include "transports/udp_broadcast_transport.h"

namespace mesh_sync::tool {

namespace {

template <class Http>
StationLink http_link(std::shared_ptr<Http> transport) {
    // The lambda holds its own shared_ptr, so the transport stays alive as long as the trouble
    // hook does.
    return {.transport = transport, .trouble = [transport] { return transport->last_error(); }};
}

}  // namespace

std::string run_poster(const std::string& id) {
    std::random_device random;
    char suffix[8];
    // Four hex digits taken from the low 16 bits: id "A" with 0x3f0c gives "A~3f0c". The 8-byte
    // buffer holds the four digits and the terminator.
    std::snprintf(suffix, sizeof suffix, "%04x", static_cast<unsigned>(random()) & 0xFFFFu);
    return id + "~" + suffix;
}

StationLink make_link(const Command& command, Link link, const std::string& station) {
    switch (link) {
        case Link::bus:
            return {.transport =
                        std::make_shared<FakeMesh>(file_base::utf8_path(command.bus_path))};
        case Link::udp:
            return {.transport = std::make_shared<UDPBroadcastTransport>(command.udp_port,
                                                                         command.broadcast)};
        case Link::radio: {
            // Reports a lost radio and its return itself, as they happen.
            auto radio =
                std::make_shared<RadioLinkTransport>(radio_options(command.port, command.channel));
            // The hook keeps a raw pointer, so it stays valid only while the returned transport
            // pointer keeps the radio alive.
            return {.transport = radio,
                    .unconfirmed = [radio = radio.get()] { return radio->unconfirmed(); }};
        }
        case Link::relay:
            return http_link(
                std::make_shared<CellTransport>(CellOptions{.agency = command.agency,
                                                            .event = command.event,
                                                            .station = station,
                                                            .url = command.relay_url}));
        case Link::meshchat:
            return http_link(std::make_shared<MeshChatTransport>(
                MeshChatOptions{.url = command.meshchat_url, .call_sign = station}));
        // Link::none, and any value not listed here, gives an empty StationLink with no transport.
        case Link::none:
            break;
    }
    return {};
}

}  // namespace mesh_sync::tool
