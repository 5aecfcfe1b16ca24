#include "station_link.h"

#include "radio/meshcore_transport.h"
#include "transports/cell_transport.h"
#include "transports/fake_mesh.h"
#include "transports/meshchat_transport.h"
#include "transports/udp_broadcast_transport.h"

namespace mesh_sync::tool {

namespace {

template <class Http>
StationLink http_link(std::shared_ptr<Http> transport) {
    return {transport, [transport] { return transport->last_error(); }};
}

}  // namespace

StationLink make_link(const Command& command, Link link, const std::string& station) {
    switch (link) {
        case Link::bus:
            return {std::make_shared<FakeMesh>(command.bus_path), {}};
        case Link::udp:
            return {std::make_shared<UDPBroadcastTransport>(command.udp_port, command.broadcast),
                    {}};
        case Link::radio:
            return {std::make_shared<MeshCoreTransport>(
                        MeshCoreOptions{.channel = command.channel, .port = command.port}),
                    {}};
        case Link::relay:
            return http_link(
                std::make_shared<CellTransport>(CellOptions{.agency = command.agency,
                                                            .event = command.event,
                                                            .station = station,
                                                            .url = command.relay_url}));
        case Link::meshchat:
            return http_link(std::make_shared<MeshChatTransport>(
                MeshChatOptions{.url = command.meshchat_url, .call_sign = station}));
        case Link::none:
            break;
    }
    return {};
}

}  // namespace mesh_sync::tool
