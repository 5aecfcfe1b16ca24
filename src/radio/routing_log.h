#pragma once
// The routing log: one time-stamped line per packet heard, line sent and radio event, for the
// coverage report. Writing needs a path and capture switched on; it never fails toward its
// caller, so that logging cannot disturb the radio's event loop.

#include <atomic>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meshcore/events.h"
#include "meshcore/value.h"

namespace mesh_sync {

// Bodies of the routing-log lines, values in their literal form (meshcore::repr).
std::string route_start_body(int channel, std::string_view channel_name);
std::string route_subscribe_failed_body(std::string_view error);
// Nothing for receive-log events, which the received-packet lines carry.
std::optional<std::string> route_event_body(const meshcore::Event& event);
std::string route_tx_body(int channel, std::string_view text);
// The summary and raw lines of one received packet, or the single line of a payload that is
// no record.
std::vector<std::string> route_rx_bodies(const meshcore::Value& payload);

class RouteLog {
public:
    // An empty path (after trimming) means no log at all.
    explicit RouteLog(std::string_view path);

    const std::string& path() const { return _path; }
    void resume() { _paused = false; }
    void pause() { _paused = true; }
    bool capturing() const { return !_path.empty() && !_paused; }

    // Appends "<local time>  <pieces joined by blanks>"; the file is opened per line.
    void write(std::initializer_list<std::string_view> pieces) const;

private:
    std::string _path;
    std::atomic<bool> _paused{true};
};

}  // namespace mesh_sync
