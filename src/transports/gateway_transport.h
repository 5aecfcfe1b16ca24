#pragma once
// Joins a radio mesh and the relay in both directions behind the ordinary Transport interface,
// so the mesh node never knows it talks to two buses. A line crosses the gateway only the first
// time it is seen: the radio mesh hands every node its own repeats, and without this two
// gateways on one event would pass a line back and forth for ever.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sync/transport.h"

namespace mesh_sync {

// The stable identity of a wire line ("v1:" or "v2:" station ":" seq, "chat1:" msgid, or
// "hb1:" / "dg1:" and a hash of the heartbeat or digest), or nothing for a line that is not one
// of the library's.
std::optional<std::string> wire_identity(std::string_view line);

class GatewayTransport : public Transport {
public:
    static constexpr std::size_t _SEEN_MAX = 20000;  // entries above which _seen is pruned
    static constexpr double _HB_TTL = 60.0;  // seconds a heartbeat or digest identity is kept

    // `cell` is the relay leg (a CellTransport), `mesh` the radio leg; any transports will do.
    GatewayTransport(std::shared_ptr<Transport> cell, std::shared_ptr<Transport> mesh);
    ~GatewayTransport() override;
    GatewayTransport(const GatewayTransport&) = delete;
    GatewayTransport& operator=(const GatewayTransport&) = delete;

    // Starts the mesh leg, then the relay leg; a failing mesh start leaves the relay leg alone.
    void start() override;
    // Sends on the mesh leg and on the relay leg; a failure on one does not keep the other.
    void send(const std::string& text) override;
    // What both legs carry whole.
    std::size_t max_line_bytes() const override {
        return std::min(cell->max_line_bytes(), mesh->max_line_bytes());
    }
    void stop() override;

    std::string last_error() const;
    // The relay leg's, or 0 / false when that leg is no CellTransport. The mesh still syncs
    // while the relay is down, so `online` speaks for the relay leg alone.
    int station_count() const;
    bool online() const;

    // Everything else a caller asks of the gateway (routing-log controls, the radio's channel
    // list, and whatever radio features come later) is answered by the mesh leg.
    template <class Leg>
    Leg* mesh_as() const {
        return dynamic_cast<Leg*>(mesh.get());
    }

    const std::shared_ptr<Transport> cell;
    const std::shared_ptr<Transport> mesh;
    // Wall-clock seconds that time heartbeat identities; replaceable for tests.
    std::function<double()> clock;

private:
    bool _first_time(const std::string& line);
    void _arrived(const std::string& line, Transport& other);
    void _fail(const char* what, const Transport& leg, const std::exception& error);

    std::mutex _lock;
    std::unordered_map<std::string, double> _seen;  // identity -> expiry, or PERMANENT
    mutable std::mutex _error_lock;
    std::string _last_error;
};

// The radio side of a transport: the mesh leg of a gateway (however deeply nested), else the
// transport itself. Radio features reach the radio through this whether or not a gateway sits
// in between.
Transport& mesh_side(Transport& transport);

}  // namespace mesh_sync
