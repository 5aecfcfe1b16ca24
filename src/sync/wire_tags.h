#pragma once
// The tags that open the sync core's lines, and the markers ("tag|") that find them in a text.

#include <array>
#include <string_view>

namespace mesh_sync {

inline constexpr std::string_view PROTO = "v1";
inline constexpr std::string_view RECORD_PROTO = "v2";
inline constexpr std::string_view HB_PROTO = "hb1";
inline constexpr std::string_view CHAT_PROTO = "chat1";
inline constexpr std::string_view DIGEST_PROTO = "dg1";

inline constexpr std::string_view EVENT_MARKER = "v1|";
inline constexpr std::string_view RECORD_MARKER = "v2|";
inline constexpr std::string_view HEARTBEAT_MARKER = "hb1|";
inline constexpr std::string_view CHAT_MARKER = "chat1|";
inline constexpr std::string_view DIGEST_MARKER = "dg1|";
inline constexpr std::array<std::string_view, 5> LINE_MARKERS{
    EVENT_MARKER, RECORD_MARKER, HEARTBEAT_MARKER, CHAT_MARKER, DIGEST_MARKER};

// True for the tags above.
constexpr bool is_line_tag(std::string_view tag) {
    return tag == PROTO || tag == RECORD_PROTO || tag == HB_PROTO || tag == CHAT_PROTO ||
           tag == DIGEST_PROTO;
}

}  // namespace mesh_sync
