/*
 * Fans each packet out to every joined member once per route and, with a shared file, to other
 * processes too. Packets read from the file arrive as from OUTSIDER, an id no member holds, so
 * every member hears them over every route.
 */
#include "mesh.h"

#include "mesh_file.h"

namespace fake_radio {

Mesh::Mesh(std::vector<Route> routes, int loss_percent)
    : _routes(std::move(routes)), _loss_percent(loss_percent) {}

Mesh::Mesh(std::vector<Route> routes, const std::filesystem::path& shared_file, int loss_percent)
    : _routes(std::move(routes)),
      _loss_percent(loss_percent),
      _file(std::make_unique<MeshFile>(
          shared_file, [this](const meshcore::Bytes& packet) { deliver(OUTSIDER, packet); })) {}

Mesh::~Mesh() = default;

Mesh::MemberId Mesh::join(Listener listener) {
    std::lock_guard lock(_mutex);
    _members.emplace(_next_member, std::move(listener));
    return _next_member++;
}

void Mesh::leave(MemberId member) {
    std::lock_guard lock(_mutex);
    _members.erase(member);
}

void Mesh::transmit(MemberId origin, const meshcore::Bytes& packet) {
    if (_file) _file->append(packet);
    deliver(origin, packet);
}

void Mesh::deliver(MemberId origin, const meshcore::Bytes& packet) {
    std::lock_guard lock(_mutex);
    // Listeners run with _mutex held, so leave waits for a delivery in progress, and a listener
    // must not call join, leave or transmit on the same thread.
    for (const auto& [member, listener] : _members) {
        for (const Route& route : _routes) {
            if (member == origin && route.direct()) continue;
            if (_lost()) continue;
            auto copy = carried_copy(packet, route);
            if (copy) listener(Reception{std::move(*copy), route.snr, route.rssi}, route.delay);
        }
    }
}

bool Mesh::_lost() {
    // With a loss of 25, draws 0..24 out of 0..99 lose the copy: a 25% chance for each member and
    // route.
    return _loss_percent > 0 && std::uniform_int_distribution<int>(0, 99)(_air) < _loss_percent;
}

}  // namespace fake_radio
