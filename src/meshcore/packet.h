#pragma once
// Raw LoRa packets as radios report them in receive-log frames:
// header | transport codes (4, transport routes only) | path length | path | payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "meshcore/value.h"

namespace meshcore {

namespace route {
inline constexpr std::uint8_t TRANSPORT_FLOOD = 0;
inline constexpr std::uint8_t FLOOD = 1;
inline constexpr std::uint8_t DIRECT = 2;
inline constexpr std::uint8_t TRANSPORT_DIRECT = 3;
}  // namespace route

namespace payload_type {
inline constexpr std::uint8_t REQ = 0x00;
inline constexpr std::uint8_t RESPONSE = 0x01;
inline constexpr std::uint8_t TXT_MSG = 0x02;
inline constexpr std::uint8_t ACK = 0x03;
inline constexpr std::uint8_t ADVERT = 0x04;
inline constexpr std::uint8_t GRP_TXT = 0x05;
inline constexpr std::uint8_t GRP_DATA = 0x06;
}  // namespace payload_type

inline constexpr std::size_t MAX_PATH_SIZE = 64;
inline constexpr std::uint8_t MAX_HOPS = 63;

struct Packet {
    std::uint8_t header = 0;
    // Present exactly on the two transport routes.
    std::optional<std::array<std::uint8_t, 4>> transport_codes;
    std::uint8_t hash_size = 1;  // bytes per path entry, 1..3
    std::uint8_t hop_count = 0;  // path entries, 0..63
    Bytes path;                  // hop_count * hash_size bytes
    Bytes payload;

    std::uint8_t route_type() const { return header & 0x03; }
    std::uint8_t payload_type() const { return (header >> 2) & 0x0f; }
    std::uint8_t payload_version() const { return header >> 6; }
    // The path length byte: hop count in bits 0-5, hash size - 1 in bits 6-7.
    std::uint8_t path_len_byte() const {
        return static_cast<std::uint8_t>((hash_size - 1) << 6 | hop_count);
    }
    bool operator==(const Packet&) const = default;
};

constexpr std::uint8_t make_header(std::uint8_t route_type, std::uint8_t payload_type,
                                   std::uint8_t version = 0) {
    return static_cast<std::uint8_t>(version << 6 | (payload_type & 0x0f) << 2 |
                                     (route_type & 0x03));
}
constexpr bool has_transport_codes(std::uint8_t route_type) {
    return route_type == route::TRANSPORT_FLOOD || route_type == route::TRANSPORT_DIRECT;
}

// Nothing when the bytes end early, the hash size is the reserved 4, or the path would
// exceed MAX_PATH_SIZE bytes.
std::optional<Packet> parse_packet(std::span<const std::uint8_t> raw);
// Throws std::invalid_argument when the fields disagree (path size, hash size, hop count,
// transport codes against the route type).
Bytes build_packet(const Packet& packet);

// "TC_FLOOD", "FLOOD", "DIRECT", "TC_DIRECT"; "UNK" otherwise.
std::string_view route_type_name(int route_type);
// "REQ" ... "CONTROL"; "UNK" for the reserved and application types.
std::string_view payload_type_name(int payload_type);

}  // namespace meshcore
