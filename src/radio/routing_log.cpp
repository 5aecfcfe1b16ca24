/*
 * Builds the text of each routing-log line and appends lines to the capture file. The body
 * builders turn events, sent texts and received payloads into short readable lines and trim long
 * messages. RouteLog::write puts the local time in front and writes only while a path is set and
 * capture is on.
 */
#include "radio/routing_log.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>

#include "sync/mesh_debug_log.h"
#include "text/strings.h"
#include "text/time_stamp.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

constexpr std::size_t TX_TEXT_CHARS = 80;
constexpr std::size_t RX_TEXT_CHARS = 48;

// The receive-log keys that the summary line shows, in this order.
constexpr std::string_view KNOWN_RX_FIELDS[] = {
    "snr",     "rssi",        "path",   "path_len", "hops",   "hop_count", "route",
    "channel", "channel_idx", "sender", "src",      "pubkey", "origin"};

// Measures and cuts in UTF-8 characters rather than bytes: a 50-character text cut at 48 becomes
// its first 48 characters plus "...", and one of 48 or fewer is kept whole.
std::string cut(std::string_view text, std::size_t chars) {
    if (text_base::utf8_length(text) <= chars) return std::string(text);
    return std::string(text_base::utf8_head(text, chars)) + "...";
}

std::string rx_summary(const meshcore::Record& payload) {
    std::string fields;
    for (std::string_view key : KNOWN_RX_FIELDS) {
        const meshcore::Value* value = payload.find(key);
        if (!value) continue;
        if (!fields.empty()) fields += ' ';
        fields += std::string(key) + "=" + meshcore::repr(*value);
    }
    // A payload with none of the known keys still gets a summary line, whose message part is
    // filled as usual.
    if (fields.empty()) fields = "(no known fields)";
    // An absent message shows as None, and a message that is not a string goes through repr rather
    // than being quoted and cut.
    std::string message = "None";
    if (const meshcore::Value* value = payload.find("message")) {
        const auto* text = value->get<std::string>();
        message = text ? meshcore::quote(cut(*text, RX_TEXT_CHARS)) : meshcore::repr(*value);
    }
    return "[RX] " + fields + " | msg=" + message;
}

}  // namespace

std::string route_start_body(int channel, std::string_view channel_name) {
    return "=== routing log started  channel=" + std::to_string(channel) +
           " name=" + meshcore::quote(channel_name) + " ===";
}

std::string route_subscribe_failed_body(std::string_view error) {
    return "route catch-all subscribe failed: " + std::string(error);
}

std::optional<std::string> route_event_body(const meshcore::Event& event) {
    if (event.kind == meshcore::EventKind::RX_LOG_DATA) return std::nullopt;
    return "[EVT " + std::string(event.name()) + "] " + meshcore::repr(event.payload);
}

std::string route_tx_body(int channel, std::string_view text) {
    return "[TX] channel=" + std::to_string(channel) +
           " | msg=" + meshcore::quote(cut(text, TX_TEXT_CHARS));
}

std::vector<std::string> route_rx_bodies(const meshcore::Value& payload) {
    const auto* record = payload.get<meshcore::Record>();
    if (!record) return {"[RX] payload=" + meshcore::repr(payload)};
    return {rx_summary(*record), "[RX-RAW] " + meshcore::repr(payload)};
}

RouteLog::RouteLog(std::string_view path) : _path(text_base::trim(path)) {}

void RouteLog::write(std::initializer_list<std::string_view> pieces) const {
    // Checked on every call, so a pause or resume from another thread takes effect at the next
    // line.
    if (!capturing()) return;
    try {
        // If the file will not open, or building the line throws, only this line is lost; the next
        // call starts afresh.
        std::string line = text_base::local_stamp() + " ";
        for (std::string_view piece : pieces) {
            line += ' ';
            line += piece;
        }
        line += '\n';
        // Opened and closed per line, so a capture survives a crash and can be copied any time.
        if (std::FILE* file = std::fopen(_path.c_str(), "ab")) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    } catch (...) {
        // A lost line must never reach the radio loop.
    }
}

}  // namespace mesh_sync
