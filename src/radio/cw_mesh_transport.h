#pragma once
// The CW terminal's radio link: a MeshCore radio transport that passes on every text heard
// on its own channel with the sender's name (no line markers), drops its own echo and
// repeats, and adds the node name, a readable channel label, a link-loss callback that fires
// once, a health ping and renaming the radio.
//
// on_message and on_lost run on the radio's worker thread; on_diag also runs on the threads
// that call start, ping and set_name. The owner hands them to its own thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "radio/meshcore_transport.h"
#include "radio/repeat_filter.h"

namespace vandrel {

// The reason a battery-query result says the radio did not answer ("timeout",
// "no_event_received"); nothing for any other result, error kinds included.
std::optional<std::string> unanswered_reason(const meshcore::Event& result);

class CWMeshTransport : public mesh_sync::MeshCoreTransport {
public:
    // The furthest character position at which the sender/text split is accepted.
    static constexpr std::size_t MAX_NAME = 32;
    static constexpr double PING_TIMEOUT = 6.0;

    using MessageCallback = std::function<void(const std::string& sender, const std::string& text)>;
    using DiagCallback = std::function<void(const std::string& line)>;
    using LostCallback = std::function<void(const std::string& reason)>;

    explicit CWMeshTransport(mesh_sync::MeshCoreOptions options = {},
                             MessageCallback on_message = {}, DiagCallback on_diag = {},
                             LostCallback on_lost = {});
    ~CWMeshTransport() override;

    // Connects as MeshCoreTransport does, then reads the node name, retries the channel
    // lookup ignoring case and watches for the link dropping. Throws as that start does.
    void start() override;
    // True when the radio answered a battery query; blocks up to PING_TIMEOUT. A failed ping
    // never marks the link lost: the caller counts misses.
    bool ping();
    // Renames the radio to the first 31 characters of the trimmed name and sends a local
    // advert; gives (true, the name sent) or (false, why). Commands wait PING_TIMEOUT for their
    // replies; an unanswered rename re-reads the radio's name (a refusal is only the radio's
    // error). Blocks up to about three times PING_TIMEOUT.
    std::pair<bool, std::string> set_name(const std::string& name);

    // The radio's node name, which other stations see as the sender; empty until start.
    std::string node_name() const;
    // The name of the slot in use, or "slot N" when it has none; empty until start.
    std::string channel_label() const;

    MessageCallback on_message;
    DiagCallback on_diag;
    LostCallback on_lost;
    // Adds the diagnostics of every received packet and ping; read at each use.
    std::atomic<bool> raw_debug{false};
    // Set when the link is lost, never cleared.
    std::atomic<bool> lost{false};
    // Wall-clock seconds for the repeat filter; tests drive time through it.
    std::function<double()> wall_clock;
    // Drops copies of one transmission; the owner may share one across its connections.
    // Set before start.
    std::shared_ptr<RepeatFilter> repeats = std::make_shared<RepeatFilter>();

protected:
    void _on_rxlog(const meshcore::Event& event) override;
    void _on_queued_text(const meshcore::Record& fields) override;
    // The disconnect event's handler.
    void _on_disconnect(const meshcore::Event& event);

private:
    void _watch_disconnect();
    void _mark_lost(const std::string& reason);
    void _second_lookup();
    // The path every received text takes, from the receive log and the radio's queue alike.
    void _take_message(const meshcore::Record& payload);
    bool _passes_channel_filter(const meshcore::Record& payload, const std::string& message);
    static std::pair<std::string, std::string> _split(std::string_view text);
    void _diag(const std::string& line) const;

    mutable std::mutex _names_mutex;  // node name and label: set by callers, read by the loop
    std::string _node_name;
    std::string _channel_label;
};

}  // namespace vandrel
