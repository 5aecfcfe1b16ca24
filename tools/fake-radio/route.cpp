/*
 * Reads route specs typed as text into Route values and writes them back in the same colon form.
 * It also produces the copy of a raw packet that a route would deliver. parse_route splits the
 * text on ':' and then on ',', and number reads each numeric field strictly. carried_copy parses
 * the packet, appends one path hash per repeater and rebuilds it, or gives nothing when the route
 * cannot carry it.
 */
#include "route.h"

#include <charconv>
#include <cstdio>

#include "meshcore/hex.h"
#include "meshcore/packet.h"

namespace fake_radio {

namespace {

// Always returns at least one part: empty text gives one empty part, and "a::b" gives "a", "",
// "b". On the last piece end is npos, so substr takes the rest of the text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Accepts only text that is wholly a number of type T: "12x", "" and " 12" fail because from_chars
// must consume every character.
template <class T>
std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Heard direct at SNR 9.5 and RSSI -58 after 20 ms, then through repeater a1b2c3 at SNR 6.25 and
// RSSI -91 after 120 ms.
std::vector<Route> default_routes() {
    return {Route{{}, 9.5, -58, std::chrono::milliseconds(20)},
            Route{{{0xa1, 0xb2, 0xc3}}, 6.25, -91, std::chrono::milliseconds(120)}};
}

std::optional<Route> parse_route(std::string_view text) {
    auto fields = split(text, ':');
    // Three fields without a delay, four with one: "a1,b2:6.5:-90:100" gives "a1,b2", "6.5", "-90"
    // and "100".
    if (fields.size() < 3 || fields.size() > 4) return std::nullopt;
    Route route;
    if (fields[0] != "direct") {
        for (std::string_view id : split(fields[0], ',')) {
            auto bytes = meshcore::from_hex(id);
            // One id that is not hex, reads as no bytes, or runs past 3 bytes rejects the whole
            // route.
            if (!bytes || bytes->empty() || bytes->size() > 3) return std::nullopt;
            route.repeaters.push_back(*bytes);
        }
    }
    auto snr = number<double>(fields[1]);
    auto rssi = number<int>(fields[2]);
    // A missing delay means 0 ms; a negative one is refused below.
    auto delay = fields.size() == 4 ? number<int>(fields[3]) : std::optional<int>(0);
    if (!snr || !rssi || !delay || *delay < 0) return std::nullopt;
    route.snr = *snr;
    route.rssi = *rssi;
    route.delay = std::chrono::milliseconds(*delay);
    return route;
}

std::string describe(const Route& route) {
    std::string path;
    for (const auto& id : route.repeaters) path += (path.empty() ? "" : ",") + meshcore::to_hex(id);
    char tail[64];
    std::snprintf(tail, sizeof tail, ":%g:%d:%lld", route.snr, route.rssi,
                  static_cast<long long>(route.delay.count()));
    // Text that parse_route reads back, such as "direct:9.5:-58:20"; %g keeps at most six
    // significant digits of snr.
    return (route.direct() ? "direct" : path) + tail;
}

std::optional<meshcore::Bytes> carried_copy(const meshcore::Bytes& raw, const Route& route) {
    // A direct route hands back the raw bytes unchanged, without parsing them.
    if (route.direct()) return raw;
    auto packet = meshcore::parse_packet(raw);
    if (!packet) return std::nullopt;
    auto type = packet->route_type();
    if (type == meshcore::route::DIRECT || type == meshcore::route::TRANSPORT_DIRECT) {
        return std::nullopt;
    }
    for (const auto& id : route.repeaters) {
        // Once the hop count is full, or the path has no room for another hash_size bytes, the
        // whole copy is dropped rather than relayed partway.
        if (packet->hop_count == meshcore::MAX_HOPS ||
            packet->path.size() + packet->hash_size > meshcore::MAX_PATH_SIZE) {
            return std::nullopt;
        }
        // Each hop adds hash_size bytes from the front of the id, padded with zeros: with
        // hash_size 2, id a1 appends a1 00; with hash_size 1, id a1b2c3 appends a1.
        for (std::size_t i = 0; i < packet->hash_size; ++i) {
            packet->path.push_back(i < id.size() ? id[i] : 0);
        }
        ++packet->hop_count;
    }
    return meshcore::build_packet(*packet);
}

}  // namespace fake_radio
