#pragma once
// MeshChat on an AREDN network as the message bus: lines are posted, many to a message, to the
// MeshChat instance on the station's own node, whose sync floods them through the zone; every
// station polls its own node and de-duplicates on MeshChat's message ids. MeshChat's own sync
// status replaces heartbeats, which this bus does not carry.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "transports/http_batch_transport.h"

namespace mesh_sync {

struct MeshChatOptions {
    std::string url{};                               // trimmed; empty: DEFAULT_URL on `node_host`
    std::string call_sign{};                         // trimmed; empty: "HALVICK"
    std::string node_host = "localnode.local.mesh";  // the station's own AREDN node
    HttpTiming timing{};
};

class MeshChatTransport : public HttpBatchTransport {
public:
    static constexpr std::string_view DEFAULT_CALL_SIGN = "HALVICK";

    explicit MeshChatTransport(MeshChatOptions options = {});
    ~MeshChatTransport() override;

    // Plain HTTP to MeshChat on the given node.
    static std::string DEFAULT_URL(std::string_view node_host);

    // (node, epoch) of every peer that MeshChat syncs with; empty, with last_error set, on a
    // failure.
    std::vector<std::pair<std::string, std::int64_t>> sync_peers();

    int peer_count() const { return _peer_count; }

    const std::string url;
    const std::string call_sign;

private:
    void _post(const std::vector<std::string>& batch) override;
    void _poll_messages() override;
    void _poll_status() override;
    std::string _start_message() const override;

    std::string _read_action(std::string_view action);

    std::unordered_set<std::string> _seen_ids;  // receive thread only
    std::atomic<int> _peer_count{0};
};

}  // namespace mesh_sync
