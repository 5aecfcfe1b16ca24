#pragma once
// The relay leg of a gateway, minus the old part of the backlog. A relay hands a starting
// gateway every line of the event; pushed onto the radio mesh, hundreds of lines that the mesh
// carried long ago would hold the channel for many minutes. While the backlog is read, only
// lines written in the last CATCH_UP_LOOKBACK go on to the mesh: those are the ones the mesh
// may have missed during a short restart. Anything older that a mesh station lacks reaches it
// through the stations' heartbeats and digest repair, at a pace the channel bears. Heartbeats
// and digests in the backlog describe the past and are dropped. Once caught up, every line
// passes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transports/cell_transport.h"

namespace mesh_sync::tool {

inline constexpr auto CATCH_UP_LOOKBACK = std::chrono::minutes(10);

// When the line was written, in seconds since the Unix epoch: a record's edit time, a chat's
// clock in its id; nullopt for heartbeats, digests and anything else.
std::optional<std::int64_t> written_at(const std::string& line);

class RelayCatchUp : public Transport {
public:
    // `now_seconds` is the Unix clock, replaceable for tests.
    explicit RelayCatchUp(std::shared_ptr<CellTransport> relay,
                          std::function<std::int64_t()> now_seconds = {});

    void start() override { _relay->start(); }
    void send(const std::string& text) override { _relay->send(text); }
    std::size_t max_line_bytes() const override { return _relay->max_line_bytes(); }
    void stop() override { _relay->stop(); }

    // Lines of the backlog kept off the mesh so far.
    std::size_t skipped() const { return _skipped; }
    bool caught_up() const { return _relay->caught_up(); }

private:
    void _arrived(const std::string& line);

    const std::shared_ptr<CellTransport> _relay;
    const std::function<std::int64_t()> _now_seconds;
    std::atomic<std::size_t> _skipped{0};
};

}  // namespace mesh_sync::tool
