#pragma once
// Tells copies of one transmission, heard through several repeaters or both live and from
// the radio's queue, from a station sending the same text again. A transmission is known by
// what its packet carries: the sender's time stamp inside the channel message, or else the
// packet's hash; copies share both, a new transmission has its own. Only where a packet
// carries neither is a repeat of the same sender and text within DEDUP_SECS taken as a copy
// (every copy starting that window again).
//
// One filter may serve the transports of successive connections, so that a message heard
// before a reconnect is not passed on again from the radio's queue; any thread may call it.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace vandrel {

class RepeatFilter {
public:
    static constexpr double DEDUP_SECS = 30.0;
    // How long a transmission is remembered; a radio's queue holds nothing older.
    static constexpr double KEEP_SECS = 6 * 3600.0;

    // What identifies one transmission: its sender time stamp, else its packet hash.
    struct Identity {
        char kind;  // 't' time stamp, 'h' packet hash
        std::int64_t value;
        auto operator<=>(const Identity&) const = default;
    };

    // True when this is a copy of a transmission already passed on; otherwise remembers it.
    // `now` is wall-clock seconds.
    bool is_copy(const std::string& sender, const std::string& body,
                 std::optional<Identity> identity, double now);

private:
    using Key = std::tuple<std::string, std::string, std::optional<Identity>>;
    std::mutex _mutex;
    std::map<Key, double> _seen;  // last heard, wall-clock seconds
};

}  // namespace vandrel
