/*
 * GatewayTransport joins two transports. A line arriving on one leg goes to the local on_receive
 * and is then sent on the other leg, and a local line is sent on both. _first_time, under _lock,
 * keeps each wire_identity with an expiry time so a line is handed on once: forever for events,
 * records and chat, and for _HB_TTL seconds for heartbeats and digests. Failures of a leg are
 * logged and kept in _last_error. start installs both legs' callbacks.
 */
#include "transports/gateway_transport.h"

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "crypto/crypto.h"
#include "sync/mesh_debug_log.h"
#include "sync/wire_tags.h"
#include "transports/cell_transport.h"

namespace mesh_sync {

namespace {

constexpr double PERMANENT = std::numeric_limits<double>::infinity();

// Every bar splits, and empty fields are kept: "a||b" gives three fields and "" gives one, so the
// count is bars plus one.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto bar = line.find('|');
        fields.push_back(line.substr(0, bar));
        if (bar == std::string_view::npos) return fields;
        line.remove_prefix(bar + 1);
    }
}

// Two hex digits per digest byte, then cut to `digits`; 16 digits cover the first eight bytes.
std::string sha1_hex_prefix(std::string_view text, std::size_t digits) {
    const crypto::Sha1Digest digest =
        crypto::sha1({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; hex.size() < digits; ++i) {
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 0x0F];
    }
    return hex.substr(0, digits);
}

// "CellTransport" rather than a mangled name, for the log.
std::string class_name(const Transport& transport) {
    const char* mangled = typeid(transport).name();
    int status = 0;
    // The demangled name is malloc'd (free of null is allowed); on failure the mangled name is
    // used. The namespace is cut: "mesh_sync::CellTransport" gives "CellTransport".
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain != nullptr ? plain : mangled;
    std::free(plain);
    const auto colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Events and records are keyed on fields 1 and 2 ("v1|a|b|..." with ten fields gives "v1:a:b"),
// chat on field 3, and heartbeats and digests on a hash of the whole line, so only identical
// copies match. A wrong field count gives no identity.
std::optional<std::string> wire_identity(std::string_view line) {
    const auto fields = split_fields(line);
    if (line.starts_with(EVENT_MARKER)) {
        if (fields.size() != 10) return std::nullopt;
        return "v1:" + std::string(fields[1]) + ":" + std::string(fields[2]);
    }
    if (line.starts_with(RECORD_MARKER)) {
        if (fields.size() != 10) return std::nullopt;
        return "v2:" + std::string(fields[1]) + ":" + std::string(fields[2]);
    }
    if (line.starts_with(DIGEST_MARKER)) {
        if (fields.size() != 5) return std::nullopt;
        return "dg1:" + sha1_hex_prefix(line, 16);
    }
    if (line.starts_with(CHAT_MARKER)) {
        if (fields.size() < 5 || fields[3].empty()) return std::nullopt;
        return "chat1:" + std::string(fields[3]);
    }
    if (line.starts_with(HEARTBEAT_MARKER)) {
        if (fields.size() != 4) return std::nullopt;
        return "hb1:" + sha1_hex_prefix(line, 16);
    }
    return std::nullopt;
}

GatewayTransport::GatewayTransport(std::shared_ptr<Transport> cell_leg,
                                   std::shared_ptr<Transport> mesh_leg)
    : cell(std::move(cell_leg)), mesh(std::move(mesh_leg)), clock(wall_seconds) {}

GatewayTransport::~GatewayTransport() { stop(); }

bool GatewayTransport::_first_time(const std::string& line) {
    const auto identity = wire_identity(line);
    // A line with no identity is never first: _arrived drops it, and send ignores the result.
    if (!identity) return false;
    std::lock_guard lock(_lock);
    const double now = clock();
    // An expired entry counts as unseen.
    if (const auto found = _seen.find(*identity); found != _seen.end() && found->second > now) {
        return false;
    }
    // Expired entries go first; if permanent ones still exceed the limit, the whole map is
    // cleared, and earlier lines count as new again.
    if (_seen.size() > _SEEN_MAX) {
        std::erase_if(_seen, [now](const auto& entry) { return entry.second <= now; });
        if (_seen.size() > _SEEN_MAX) _seen.clear();
    }
    // Heartbeats and digests are state, sent again unchanged: forgotten after a while.
    const bool state = identity->starts_with("hb1:") || identity->starts_with("dg1:");
    _seen[*identity] = state ? now + _HB_TTL : PERMANENT;
    return true;
}

void GatewayTransport::start() {
    // The callbacks are set before either leg starts, and each leg forwards to the other.
    mesh->on_receive = [this](const std::string& line) { _arrived(line, *cell); };
    cell->on_receive = [this](const std::string& line) { _arrived(line, *mesh); };
    mesh->start();
    cell->start();
    _dlog("[GW] gateway up: mesh=" + class_name(*mesh) + " cell=" + class_name(*cell));
}

void GatewayTransport::send(const std::string& text) {
    if (text.empty()) return;
    // Marks the station's own line as seen, so a copy coming back on a leg (FakeMesh reads its own
    // lines) is not rebroadcast.
    _first_time(text);
    // Mesh first, then cell; a throwing leg does not keep the line from the other.
    for (Transport* leg : {mesh.get(), cell.get()}) {
        try {
            leg->send(text);
        } catch (const std::exception& error) {
            _fail("send on", *leg, error);
        }
    }
}

void GatewayTransport::_arrived(const std::string& line, Transport& other) {
    // Failures of the local consumer are swallowed so the rebroadcast still happens.
    if (!_first_time(line)) return;
    if (on_receive) {
        try {
            on_receive(line);
        } catch (...) {
        }
    }
    try {
        // A radio would cut the line, and the far stations would keep the cut version.
        if (line.size() > other.max_line_bytes()) {
            throw std::length_error(std::to_string(line.size()) + " bytes, more than it carries " +
                                    "whole (" + std::to_string(other.max_line_bytes()) + ")");
        }
        other.send(line);
    } catch (const std::exception& error) {
        _fail("rebroadcast to", other, error);
    }
}

void GatewayTransport::_fail(const char* what, const Transport& leg, const std::exception& error) {
    {
        std::lock_guard lock(_error_lock);
        // Only the latest failure is kept.
        _last_error = error.what();
    }
    _dlog("[GW] " + std::string(what) + " " + class_name(leg) + " failed: " + error.what());
}

void GatewayTransport::stop() {
    // Cell is stopped before mesh; errors are ignored so both get stopped.
    for (Transport* leg : {cell.get(), mesh.get()}) {
        try {
            leg->stop();
        } catch (...) {
        }
    }
}

std::string GatewayTransport::last_error() const {
    std::lock_guard lock(_error_lock);
    return _last_error;
}

int GatewayTransport::station_count() const {
    // The count and the link state come only from a CellTransport cell leg; any other leg gives 0
    // or false.
    const auto* relay = dynamic_cast<const CellTransport*>(cell.get());
    return relay != nullptr ? relay->station_count() : 0;
}

bool GatewayTransport::online() const {
    const auto* relay = dynamic_cast<const CellTransport*>(cell.get());
    return relay != nullptr && relay->online();
}

Transport& mesh_side(Transport& transport) {
    auto* gateway = dynamic_cast<GatewayTransport*>(&transport);
    // Follows nested gateways' mesh legs until it reaches a transport that is not a gateway.
    return gateway != nullptr ? mesh_side(*gateway->mesh) : transport;
}

}  // namespace mesh_sync
