/*
 * Connects a MeshCore radio link to the race messages. start reads the node name and resolves the
 * channel label, watches for disconnects, and only then lets the queue drain. Incoming channel
 * texts, from the RX log or from the queue, pass through _take_message, which filters them by
 * channel, splits "sender: body", drops our own echoes and repeat copies, and hands the rest to
 * on_message. Commands such as ping and set_name go through _call, bounded a little beyond the
 * radio's own wait. The node name and the channel label are read and written under _names_mutex,
 * and a loss is reported once through `lost`.
 */
#include "radio/cw_mesh_transport.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "meshcore/commands.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace vandrel {

namespace {

using meshcore::Client;
using meshcore::Event;

// PING_TIMEOUT is in seconds; the int cast truncates the millisecond count, so 5.0 gives 5000 ms
// and a CALL_WAIT of 6500 ms.
constexpr auto PING_WAIT =
    std::chrono::milliseconds(static_cast<int>(CWMeshTransport::PING_TIMEOUT * 1000));
// The caller's bound on a command that waits PING_WAIT itself: a little longer, so the
// client's own answer (reply, no answer or disconnected) always arrives first.
constexpr auto CALL_WAIT = PING_WAIT + std::chrono::milliseconds(1500);

// "no_event_received", "timeout" or "disconnected": the radio's state is not known.
std::optional<std::string> unknown_outcome(const Event& result) {
    // A timeout or a missing event counts first; after that, only an error event whose reason is
    // "disconnected".
    if (auto reason = unanswered_reason(result)) return reason;
    const auto* reason = result.payload.get<std::string>("reason");
    if (result.is_error() && reason && *reason == "disconnected") return *reason;
    return std::nullopt;
}

// A payload field as "%s" shows it: text as it is, other values in their literal form.
std::string plain(const meshcore::Value* value) {
    // A field the payload lacks shows as "?".
    if (!value) return "?";
    if (const auto* text = value->get<std::string>()) return *text;
    return meshcore::repr(*value);
}

// The link's own reason for closing, in the operator's words.
std::string loss_reason(const std::string& reason) {
    if (reason == "tcp_disconnect") return "the radio closed the connection";
    if (reason == "serial_disconnect") return "the USB port closed";
    if (reason == "ble_disconnect") return "the Bluetooth link dropped";
    // An empty reason and "no reason" give the same message.
    if (reason.empty() || reason == "no reason") return "the radio disconnected";
    return "the radio disconnected: " + reason;
}

double system_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<std::string> unanswered_reason(const Event& result) {
    const auto* reason = result.payload.get<std::string>("reason");
    // Only error events with these two reasons count as unanswered; an error event with any other
    // reason is an answer, such as a refusal.
    if (result.is_error() && reason && (*reason == "timeout" || *reason == "no_event_received")) {
        return *reason;
    }
    return std::nullopt;
}

CWMeshTransport::CWMeshTransport(mesh_sync::MeshCoreOptions options, MessageCallback on_message,
                                 DiagCallback on_diag, LostCallback on_lost)
    : MeshCoreTransport(std::move(options)),
      on_message(std::move(on_message)),
      on_diag(std::move(on_diag)),
      on_lost(std::move(on_lost)),
      wall_clock(system_seconds) {
    // The queue is drained once the node name and the channel are known.
    _drain_after_start = false;
}

CWMeshTransport::~CWMeshTransport() {
    // The loop calls into this class: it must end before this part of the object goes.
    _shutdown();
}

std::string CWMeshTransport::node_name() const {
    std::lock_guard lock(_names_mutex);
    return _node_name;
}

std::string CWMeshTransport::channel_label() const {
    std::lock_guard lock(_names_mutex);
    return _channel_label;
}

void CWMeshTransport::start() {
    MeshCoreTransport::start();
    const auto* name = _mc->self_info().get<std::string>("name");
    {
        std::lock_guard lock(_names_mutex);
        // A missing name leaves it blank, and a blank name matches no sender in _take_message's
        // echo check.
        _node_name = name ? std::string(text_base::trim(*name)) : "";
    }
    // Runs before the label is built, so a channel found by name replaces the slot that the label
    // describes.
    _second_lookup();
    const int slot = channel;
    // "slot N" stays when the radio lists no name for that index; if the index is listed more than
    // once, the last entry wins.
    std::string label = "slot " + std::to_string(slot);
    for (const auto& [index, channel_name_there] : channels) {
        if (index == slot) label = channel_name_there;
    }
    {
        std::lock_guard lock(_names_mutex);
        _channel_label = label;
    }
    _watch_disconnect();
    _begin_draining();
    meshcore::List listed;
    for (const auto& [index, name_there] : channels)
        listed.push_back(meshcore::List{index, name_there});
    _diag("connected: node=" + meshcore::quote(node_name()) + " channel=" + meshcore::quote(label) +
          " (slot " + std::to_string(slot) + ")  radio channels=" + meshcore::repr(listed));
}

void CWMeshTransport::_second_lookup() {
    // Acts only when a channel problem was recorded and a channel name was asked for. Radio names
    // are trimmed and lowered before comparing, but the wanted name is only lowered: "Race"
    // matches " race ".
    if (channel_problem.empty() || channel_name.empty()) return;
    const std::string wanted = text_base::lower(channel_name);
    for (const auto& [index, name] : channels) {
        if (text_base::lower(text_base::trim(name)) == wanted) {
            channel = index;  // the send task takes it from the next text on
            channel_problem.clear();
            return;
        }
    }
    std::string instead;
    std::string names;
    for (const auto& [index, name] : channels) {
        // The "instead" part names the slot in use, and is left out when that slot is not in the
        // radio's list.
        if (index == channel) instead = " - using '" + name + "' instead";
        names += (names.empty() ? "" : ", ") + name;
    }
    channel_problem = "Channel '" + channel_name + "' is not on this radio" + instead +
                      ".  Radio has: " + (names.empty() ? "none" : names);
}

void CWMeshTransport::_watch_disconnect() {
    try {
        // The subscription is made on the loop through _post; if posting throws, the transport
        // goes on without loss detection, and that is only logged.
        _post([this] {
            _mc->subscribe(meshcore::EventKind::DISCONNECTED,
                           [this](const Event& event) { _on_disconnect(event); });
            // A link that dropped during the connect has sent its event already.
            if (!_mc->connected()) {
                // An event that arrives as well as this check is reported once, because _mark_lost
                // lets only its first caller through.
                const std::string reason = _closed_reason();
                _mark_lost(loss_reason(reason));
            }
        });
    } catch (const std::exception& error) {
        _diag("disconnect watch not available: " + meshcore::quote(error.what()));
    }
}

void CWMeshTransport::_on_disconnect(const Event& event) {
    const auto* reason = event.payload.get<std::string>("reason");
    // Our own stop closes the link too; that is no loss.
    if (reason && *reason == "manual_disconnect") return;
    _mark_lost(loss_reason(reason ? *reason : ""));
}

void CWMeshTransport::_mark_lost(const std::string& reason) {
    // The first caller sets the flag and reports; every later disconnect event or check returns
    // here, and the flag stays set.
    if (lost.exchange(true)) return;
    _diag("LOST: " + reason);
    if (!on_lost) return;
    try {
        on_lost(reason);
    } catch (...) {
        // The owner's failure must not take the radio loop down.
    }
}

bool CWMeshTransport::ping() {
    // After a loss, or with the loop stopped, no call is made.
    if (lost || !_loop_running()) return false;
    Event result;
    try {
        // A battery query serves as a round trip: any result other than a timeout or a missing
        // event counts as alive, even an error event.
        result = _call([](Client& client) { return client.get_battery(PING_WAIT); }, CALL_WAIT);
    } catch (const std::exception& error) {
        _diag("ping failed: " + meshcore::quote(error.what()));
        return false;
    }
    if (auto reason = unanswered_reason(result)) {
        _diag("ping: no answer (" + *reason + ")");
        return false;
    }
    if (raw_debug)
        _diag("ping ok: " + std::string(result.name()) + " " + meshcore::repr(result.payload));
    return true;
}

std::pair<bool, std::string> CWMeshTransport::set_name(const std::string& name) {
    // The name is trimmed and shortened before use, so the name returned on success can differ
    // from the argument.
    const std::string wanted(
        text_base::utf8_prefix(text_base::trim(name), meshcore::MAX_NAME_BYTES));
    if (wanted.empty()) return {false, "no name given"};
    if (lost || !_loop_running()) return {false, "not connected"};
    Event result;
    std::optional<std::string> unknown;
    try {
        result = _call([wanted](Client& client) { return client.set_name(wanted, PING_WAIT); },
                       CALL_WAIT);
        // A thrown call and an unknown outcome both lead to the name re-read below.
        unknown = unknown_outcome(result);
    } catch (const std::exception& error) {
        unknown = error.what();
    }
    if (unknown) {
        // The radio may have renamed itself without answering: ask it for its name before
        // trusting either the old one or the new one.
        std::optional<std::string> now;
        if (!lost && _loop_running()) {
            try {
                Event info = _call(
                    [](Client& client) { return client.refresh_self_info(PING_WAIT); }, CALL_WAIT);
                const auto* name_there = info.payload.get<std::string>("name");
                // Only a SELF_INFO reply that carries a name counts as a read.
                if (info.kind == meshcore::EventKind::SELF_INFO && name_there)
                    now = std::string(text_base::trim(*name_there));
            } catch (const std::exception&) {
                // Still unknown.
            }
        }
        if (!now) {
            _diag("rename: no answer (" + *unknown + "), name re-read failed");
            return {false, "the radio did not answer the rename (" + *unknown +
                               "): its name is unknown. Check the radio's name, then try "
                               "again once it answers."};
        }
        {
            std::lock_guard lock(_names_mutex);
            // The name read back is stored even when it is not the wanted one, so node_name
            // follows the radio.
            _node_name = *now;
        }
        _diag("rename: no answer (" + *unknown + "), radio's name now " + meshcore::quote(*now));
        // When the radio already carries the wanted name, the code goes on to the advert and
        // reports success, as if it had answered.
        if (*now != wanted) {
            return {false, "the radio did not answer the rename (" + *unknown +
                               "); it still has the name " + *now + ". Try again once it answers."};
        }
    } else if (result.is_error()) {
        // An error event with any other reason is a refusal: the stored name stays as it was.
        return {false, "radio refused the rename (" + meshcore::repr(result.payload) + ")"};
    }
    {
        std::lock_guard lock(_names_mutex);
        _node_name = wanted;
    }
    try {
        // Local only: nearby radios learn the new name without flooding the mesh.
        Event advert =
            _call([](Client& client) { return client.send_advert(false, PING_WAIT); }, CALL_WAIT);
        // A failed advert is only logged; the rename is still reported as done.
        if (advert.is_error())
            _diag("advert after rename failed: " + meshcore::repr(advert.payload));
    } catch (const std::exception& error) {
        _diag("advert after rename failed: " + meshcore::quote(error.what()));
    }
    _diag("radio renamed to " + meshcore::quote(wanted));
    return {true, wanted};
}

void CWMeshTransport::_on_rxlog(const Event& event) {
    const meshcore::Record& payload = event.payload;
    // The route log is written only when a path is set.
    if (!_route_log_path().empty()) _rlog_rx(payload);
    if (raw_debug) _diag("RX-RAW " + meshcore::repr(payload));
    _take_message(payload);
}

void CWMeshTransport::_on_queued_text(const meshcore::Record& fields) {
    if (raw_debug) _diag("QUEUED-RAW " + meshcore::repr(fields));
    // Moves the queued fields under the RX log's field names ("text" becomes "message"), so
    // _take_message reads both sources alike.
    meshcore::Record payload;
    if (const auto* text = fields.get<std::string>("text")) payload.set("message", *text);
    if (const auto* slot = fields.get<std::int64_t>("channel_idx"))
        payload.set("channel_idx", *slot);
    if (const auto* stamp = fields.get<std::int64_t>("sender_timestamp"))
        payload.set("sender_timestamp", *stamp);
    _take_message(payload);
}

void CWMeshTransport::_take_message(const meshcore::Record& payload) {
    const auto* message = payload.get<std::string>("message");
    // Blank texts are dropped before the channel filter, so they never produce a skip line.
    if (!message || text_base::trim(*message).empty()) return;
    if (!_passes_channel_filter(payload, *message)) return;

    auto [sender, body] = _split(*message);
    if (body.empty()) return;
    const std::string own = node_name();
    if (!sender.empty() && sender == own) {
        if (raw_debug) _diag("skip (own echo): " + *message);
        return;
    }
    std::optional<RepeatFilter::Identity> identity;
    // The identity is the sender's timestamp tagged 't', else the packet hash tagged 'h', else
    // none; is_copy also gets the wall-clock time.
    if (const auto* stamp = payload.get<std::int64_t>("sender_timestamp")) {
        identity = RepeatFilter::Identity{'t', *stamp};
    } else if (const auto* hash = payload.get<std::int64_t>("pkt_hash")) {
        identity = RepeatFilter::Identity{'h', *hash};
    }
    if (repeats->is_copy(sender, body, identity, wall_clock())) {
        if (raw_debug) _diag("skip (repeat copy): " + *message);
        return;
    }
    const auto* chan_name = payload.get<std::string>("chan_name");
    _diag("RX " + (chan_name && !chan_name->empty() ? *chan_name : "?") +
          "  snr=" + plain(payload.find("snr")) + " hops=" + plain(payload.find("path_len")) +
          "  " + *message);
    // A text with no sender is passed on with "?" as its sender.
    if (on_message) on_message(sender.empty() ? "?" : sender, body);
}

bool CWMeshTransport::_passes_channel_filter(const meshcore::Record& payload,
                                             const std::string& message) {
    const auto* chan_name = payload.get<std::string>("chan_name");
    // A non-blank channel name decides on its own, compared with the label after trimming and
    // lowering; the slot keys are then not consulted.
    if (chan_name && !text_base::trim(*chan_name).empty()) {
        if (text_base::lower(text_base::trim(*chan_name)) ==
            text_base::lower(text_base::trim(channel_label())))
            return true;
        _diag("skip (channel " + *chan_name + "): " + message);
        return false;
    }
    // The first slot key present decides; a text with neither a channel name nor a slot passes.
    for (std::string_view key : {"channel_idx", "chan_idx", "channel_index"}) {
        const auto* slot = payload.get<std::int64_t>(key);
        if (!slot) continue;
        if (*slot == channel) return true;
        _diag("skip (slot " + std::to_string(*slot) + "): " + message);
        return false;
    }
    return true;
}

std::pair<std::string, std::string> CWMeshTransport::_split(std::string_view text) {
    const auto colon = text.find(": ");
    if (colon != std::string_view::npos) {
        // The part before the first ": " is the sender only when it is 1 to MAX_NAME long as
        // utf8_length counts it: "T3: in 12" gives sender "T3" and body "in 12". Otherwise the
        // whole text is the body, with no sender.
        const std::size_t position = text_base::utf8_length(text.substr(0, colon));
        if (position > 0 && position <= MAX_NAME) {
            return {std::string(text_base::trim(text.substr(0, colon))),
                    std::string(text_base::trim(text.substr(colon + 2)))};
        }
    }
    return {"", std::string(text_base::trim(text))};
}

void CWMeshTransport::_diag(const std::string& line) const {
    if (!on_diag) return;
    try {
        on_diag(line);
    } catch (...) {
        // A failing console must not stop the link.
    }
}

}  // namespace vandrel
