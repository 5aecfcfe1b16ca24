#pragma once
// One way a packet reaches a radio: straight from the sender, or relayed by repeaters.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meshcore/value.h"

namespace fake_radio {

struct Route {
    // Repeater ids (1 to 3 bytes, the start of the repeater's key) in relay order; empty
    // for a packet heard straight from its sender.
    std::vector<meshcore::Bytes> repeaters;
    double snr = 0;
    int rssi = 0;
    std::chrono::milliseconds delay{0};

    bool direct() const { return repeaters.empty(); }
};

// Heard straight at once, and again through one repeater a little later.
std::vector<Route> default_routes();

// "direct:SNR:RSSI[:DELAY_MS]" or "ID[,ID...]:SNR:RSSI[:DELAY_MS]", ids in hex.
// Nothing when the text does not read as a route.
std::optional<Route> parse_route(std::string_view text);
std::string describe(const Route& route);

// The copy of a raw packet that arrives over this route: the repeaters' hashes appended to
// its path. Nothing when the route does not carry it: repeaters do not relay direct
// (zero-hop) packets, and a path cannot grow past its limits.
std::optional<meshcore::Bytes> carried_copy(const meshcore::Bytes& raw, const Route& route);

}  // namespace fake_radio
