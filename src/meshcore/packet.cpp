/*
 * Converts raw LoRa packets to and from Packet and names their route and payload types.
 * parse_packet walks the header, the transport codes when the route has them, the path length byte
 * and the path, and keeps every remaining byte as payload. build_packet checks that the fields
 * agree and writes the same layout back, so a packet that parses rebuilds to the same bytes.
 */
#include "meshcore/packet.h"

#include <algorithm>
#include <stdexcept>

namespace meshcore {

std::optional<Packet> parse_packet(std::span<const std::uint8_t> raw) {
    Packet packet;
    std::size_t pos = 0;
    // At least two bytes are needed: the header and the path length byte, which sits at index 1 on
    // non-transport routes.
    if (raw.size() < 2) return std::nullopt;
    packet.header = raw[pos++];
    if (has_transport_codes(packet.route_type())) {
        // Transport routes need four code bytes after the header, plus the path length byte.
        if (raw.size() < pos + 4 + 1) return std::nullopt;
        std::array<std::uint8_t, 4> codes;
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(pos), 4, codes.begin());
        packet.transport_codes = codes;
        pos += 4;
    }
    std::uint8_t path_len = raw[pos++];
    packet.hop_count = path_len & 0x3f;
    // Bits 6-7 hold the hash size minus one. 0x42 gives 2 hops of 2 bytes, a 4-byte path; 0xc1
    // gives hash size 4, which is rejected below.
    packet.hash_size = static_cast<std::uint8_t>((path_len >> 6) + 1);
    std::size_t path_size = std::size_t{packet.hop_count} * packet.hash_size;
    // 63 hops of 2 bytes would be 126 path bytes, over MAX_PATH_SIZE, so such a packet is refused
    // even when enough bytes follow.
    if (packet.hash_size > 3 || path_size > MAX_PATH_SIZE || raw.size() < pos + path_size) {
        return std::nullopt;
    }
    auto path_begin = raw.begin() + static_cast<std::ptrdiff_t>(pos);
    packet.path.assign(path_begin, path_begin + static_cast<std::ptrdiff_t>(path_size));
    packet.payload.assign(path_begin + static_cast<std::ptrdiff_t>(path_size), raw.end());
    return packet;
}

Bytes build_packet(const Packet& packet) {
    // These are the same limits parse_packet applies, so any packet this builds parses back.
    if (packet.hash_size < 1 || packet.hash_size > 3 || packet.hop_count > MAX_HOPS ||
        packet.path.size() != std::size_t{packet.hop_count} * packet.hash_size ||
        packet.path.size() > MAX_PATH_SIZE) {
        throw std::invalid_argument("packet path does not match its hop count and hash size");
    }
    if (packet.transport_codes.has_value() != has_transport_codes(packet.route_type())) {
        throw std::invalid_argument("transport codes belong to the transport routes only");
    }
    Bytes raw;
    raw.reserve(1 + 4 + 1 + packet.path.size() + packet.payload.size());
    raw.push_back(packet.header);
    if (packet.transport_codes) {
        raw.insert(raw.end(), packet.transport_codes->begin(), packet.transport_codes->end());
    }
    raw.push_back(packet.path_len_byte());
    raw.insert(raw.end(), packet.path.begin(), packet.path.end());
    raw.insert(raw.end(), packet.payload.begin(), packet.payload.end());
    return raw;
}

std::string_view route_type_name(int route_type) {
    switch (route_type) {
        case route::TRANSPORT_FLOOD:
            return "TC_FLOOD";
        case route::FLOOD:
            return "FLOOD";
        case route::DIRECT:
            return "DIRECT";
        case route::TRANSPORT_DIRECT:
            return "TC_DIRECT";
        default:
            return "UNK";
    }
}

std::string_view payload_type_name(int payload_type) {
    static constexpr std::string_view names[] = {"REQ",    "RESPONSE", "TEXT_MSG",  "ACK",
                                                 "ADVERT", "GRP_TXT",  "GRP_DATA",  "ANON_REQ",
                                                 "PATH",   "TRACE",    "MULTIPART", "CONTROL"};
    // The type is four bits wide, so types 12 to 15 fall past the table and give "UNK".
    if (payload_type < 0 || payload_type >= static_cast<int>(std::size(names))) return "UNK";
    return names[payload_type];
}

}  // namespace meshcore
