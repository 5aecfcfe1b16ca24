#include "mesh.h"

#include "mesh_file.h"

namespace fake_radio {

Mesh::Mesh(std::vector<Route> routes) : routes_(std::move(routes)) {}

Mesh::Mesh(std::vector<Route> routes, const std::filesystem::path& shared_file)
    : routes_(std::move(routes)),
      file_(std::make_unique<MeshFile>(
          shared_file, [this](const meshcore::Bytes& packet) { deliver(OUTSIDER, packet); })) {}

Mesh::~Mesh() = default;

Mesh::MemberId Mesh::join(Listener listener) {
    std::lock_guard lock(mutex_);
    members_.emplace(next_member_, std::move(listener));
    return next_member_++;
}

void Mesh::leave(MemberId member) {
    std::lock_guard lock(mutex_);
    members_.erase(member);
}

void Mesh::transmit(MemberId origin, const meshcore::Bytes& packet) {
    if (file_) file_->append(packet);
    deliver(origin, packet);
}

void Mesh::deliver(MemberId origin, const meshcore::Bytes& packet) {
    std::lock_guard lock(mutex_);
    for (const auto& [member, listener] : members_) {
        for (const Route& route : routes_) {
            if (member == origin && route.direct()) continue;
            auto copy = carried_copy(packet, route);
            if (copy) listener(Reception{std::move(*copy), route.snr, route.rssi}, route.delay);
        }
    }
}

}  // namespace fake_radio
