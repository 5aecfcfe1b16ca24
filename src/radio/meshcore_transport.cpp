/*
 * Runs a MeshCore radio client on its own asio loop in a worker thread, which only that thread
 * touches. start launches the thread and waits for _connect_and_report to publish the connect
 * result under _mutex. The connect opens the link over TCP, serial or BLE with retries, scans the
 * channel slots, settles on the slot to use, subscribes to the receive log and starts the send
 * worker. Outgoing texts go from send, posted to the loop, into TxQueue and out through
 * _tx_worker; each outcome is reported through on_sent. Received texts from the receive log and
 * the queue drain both pass through _pass_line, and a lost link is reported once through
 * on_link_lost.
 */
#include "radio/meshcore_transport.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>

#include "meshcore/channel_crypto.h"
#include "meshcore/codes.h"
#include "meshcore/commands.h"
#include "meshcore/hex.h"
#include "meshcore_client/ble_link.h"
#include "meshcore_client/serial_link.h"
#include "sync/mesh_debug_log.h"
#include "sync/wire_tags.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

using namespace std::chrono_literals;
using meshcore::Client;
using meshcore::Event;

// The scan asks slots 0 to 39 one at a time, so a radio that lets every query run out its 2 s
// reply timeout holds the connect for about 80 s.
constexpr int CHANNEL_SLOTS = 40;
// _open_attempts pauses _retry_wait after every failed attempt, the fifth included, before giving
// up.
constexpr int OPEN_ATTEMPTS = 5;
constexpr auto SCAN_REPLY_TIMEOUT = 2000ms;
constexpr auto REPLY_TIMEOUT = 1000ms;
// The send worker waits this long after every send, failed ones too.
constexpr auto SEND_GAP = 300ms;
// Bounds both the disconnect command and the wait for the worker thread in stop.
constexpr auto STOP_WAIT = 5s;
// More than the radio's queue holds; a drain never runs without end.
constexpr int DRAIN_LIMIT = 64;
// A text from the receive log and the queue within this time is one message.
constexpr auto HEARD_WINDOW = 30s;

// The pattern with its "%d" replaced by n.
std::string with_number(std::string_view pattern, long n) {
    // Only the first "%d" is replaced: ("slot %d query failed:", 7) gives "slot 7 query failed:".
    // A pattern without "%d" comes back unchanged.
    std::string out(pattern);
    if (auto at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(n));
    return out;
}

// Whitespace is trimmed first. "4000" gives 4000, while "", "80x", "0" and "70000" all fall back
// to 5000.
int parse_tcp_port(std::string_view text) {
    const std::string trimmed(text_base::trim(text));
    char* end = nullptr;
    const long port = std::strtol(trimmed.c_str(), &end, 10);
    if (trimmed.empty() || *end != '\0' || port <= 0 || port > 65535) return 5000;
    return static_cast<int>(port);
}

std::string env_text(const char* name) {
    // An unset variable reads the same as one set to an empty string.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// HV_RECONNECT_DELAY must parse whole and lie within 0 to 3600 seconds, or 3.0 is used. "1.5"
// gives 1.5, and "-1" gives 3.0; the negated comparison also turns NaN away.
double settle_seconds() {
    const std::string text(text_base::trim(env_text("HV_RECONNECT_DELAY")));
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(seconds >= 0) || seconds > 3600) return 3.0;
    return seconds;
}

// The kinds worth a debug line: messages, channels, acknowledgements and errors.
bool debug_worthy(const Event& event) {
    using meshcore::EventKind;
    switch (event.kind) {
        case EventKind::NO_MORE_MSGS:
        case EventKind::MESSAGES_WAITING:
        case EventKind::CHANNEL_INFO:
        case EventKind::ACK:
        case EventKind::ERROR:
            return true;
        default:
            return false;
    }
}

// A channel's secret is the key that reads and writes it: debug lines keep everything else.
constexpr std::string_view HIDDEN = "<hidden>";

// Each byte is two hex characters, so the secret starting at byte CHANNEL_INFO_SECRET_AT starts at
// character 2×CHANNEL_INFO_SECRET_AT. Its 2×size characters become "<hidden>". Only CHANNEL_INFO
// frames long enough to hold the whole secret are changed.
std::string frame_for_log(std::span<const std::uint8_t> frame) {
    std::string hex = meshcore::to_hex(frame);
    constexpr std::size_t secret_size = meshcore::ChannelSecret{}.size();
    if (!frame.empty() && frame[0] == meshcore::resp::CHANNEL_INFO &&
        frame.size() >= meshcore::CHANNEL_INFO_SECRET_AT + secret_size) {
        hex.replace(2 * meshcore::CHANNEL_INFO_SECRET_AT, 2 * secret_size, HIDDEN);
    }
    return hex;
}

// Taken by value, so only the logged copy loses its secret.
meshcore::Record payload_for_log(meshcore::Record payload) {
    if (payload.contains("channel_secret")) payload.set("channel_secret", std::string(HIDDEN));
    return payload;
}

// Each (slot, name) pair becomes a two-element list so repr can print the table.
meshcore::List channel_list(const MeshCoreTransport::Channels& channels) {
    meshcore::List list;
    for (const auto& [slot, name] : channels) list.push_back(meshcore::List{slot, name});
    return list;
}

}  // namespace

// Used only on the loop thread: send posts its push there, and _link_closed runs there. The worker
// sleeps on wake with no deadline until a push cancels it.
struct MeshCoreTransport::TxQueue {
    explicit TxQueue(asio::io_context& loop) : wake(loop) {}
    std::deque<std::string> texts;
    asio::steady_timer wake;  // cancelled when a text arrives
};

// Names are trimmed and a bad TCP port becomes 5000. The queue's timer is built on the loop, so
// the loop must exist first. _line_bytes starts from an empty node name and is recomputed once the
// radio's name is read.
MeshCoreTransport::MeshCoreTransport(MeshCoreOptions options)
    : channel(options.channel),
      port(options.port),
      address(options.address),
      baudrate(options.baudrate),
      connect_timeout(options.connect_timeout),
      channel_name(text_base::trim(options.channel_name)),
      tcp_host(text_base::trim(options.tcp_host)),
      tcp_port(parse_tcp_port(options.tcp_port)),
      _retry_wait(options.retry_wait),
      _route_log(options.route_log_path),
      _loop(std::make_unique<asio::io_context>()),
      _tx_queue(std::make_unique<TxQueue>(*_loop)),
      _line_bytes(meshcore::radio_text_budget({})) {}

// The send queue's timer belongs to the loop, so the queue goes before the loop does.
MeshCoreTransport::~MeshCoreTransport() {
    _shutdown();
    // The client closes its link on the loop's objects, which must still exist.
    _mc.reset();
    _tx_queue.reset();
    _loop.reset();
}

void MeshCoreTransport::start() {
    // A thread that is still joinable means start already ran, so a second call is refused.
    if (_thread.joinable()) throw TransportError("the transport was started already");
    _thread = std::thread([this] { _run(); });
    std::unique_lock lock(_mutex);
    // Waits up to connect_timeout seconds for _connect_and_report to set _ready under _mutex.
    if (!_ready_changed.wait_for(lock, std::chrono::seconds(connect_timeout),
                                 [this] { return _ready; })) {
        // Read by _connect_and_report under the same lock: a connect that finishes after this
        // closes itself instead of running unwatched.
        _abandoned = true;
        throw TransportError(with_number("radio did not connect within %ds", connect_timeout));
    }
    if (_err) std::rethrow_exception(_err);
    // _link_closed reports a loss only once this is set.
    _started = true;
    if (_drain_after_start) _begin_draining();
    // A drop between the end of the connect and this point has no loss reported yet.
    if (!_closed_reason().empty()) {
        // The earlier _link_closed call stored the reason but returned before reporting, because
        // _started was false. Run again on the loop thread, it now passes the _link_down exchange
        // and reports once.
        _post([this] { _link_closed(_closed_reason()); });
    }
}

std::string MeshCoreTransport::_closed_reason() const {
    std::lock_guard lock(_reason_mutex);
    return _close_reason;
}

// The first reason is kept, and an empty one becomes "no reason". Before start succeeds it only
// stores the reason. After that it reports at most once, failing every text still queued with
// "disconnected" and then calling on_link_lost.
void MeshCoreTransport::_link_closed(const std::string& reason) {
    if (reason == "manual_disconnect") return;  // our own stop
    {
        std::lock_guard lock(_reason_mutex);
        if (_close_reason.empty()) _close_reason = reason.empty() ? "no reason" : reason;
    }
    // The exchange lets only the first caller past, so a second drop event reports nothing.
    if (!_started || _link_down.exchange(true)) return;
    _tx_ready = false;
    _dlog("[MESHRX] link lost:", _closed_reason());
    // Texts still waiting never reach the radio now.
    while (!_tx_queue->texts.empty()) {
        _report_sent(_tx_queue->texts.front(), false, "disconnected");
        _tx_queue->texts.pop_front();
    }
    _on_link_down(_closed_reason());
}

void MeshCoreTransport::_on_link_down(const std::string& reason) {
    if (!on_link_lost) return;
    try {
        on_link_lost(reason);
    } catch (...) {
        // The owner's failure must not take the radio loop down.
    }
}

void MeshCoreTransport::_report_sent(const std::string& text, bool sent, const std::string& why) {
    if (!on_sent) return;
    try {
        on_sent(text, sent, why);
    } catch (...) {
        // As above.
    }
}

// The thread body. When the loop runs out of work or is stopped, _thread_done is set under _mutex
// and waiters are woken, so stop can join.
void MeshCoreTransport::_run() {
    asio::co_spawn(*_loop, _connect_and_report(), asio::detached);
    _loop->run();
    // From here on _call refuses with "not connected".
    _running = false;
    std::lock_guard lock(_mutex);
    _thread_done = true;
    _ready_changed.notify_all();
}

// Any connect exception is caught and published with _ready. _running becomes true only on success
// that start is still waiting for. On failure or abandonment the client, if any, is disconnected
// and the loop stopped, which ends the thread.
asio::awaitable<void> MeshCoreTransport::_connect_and_report() {
    std::exception_ptr error;
    try {
        co_await _connect();
    } catch (...) {
        error = std::current_exception();
    }
    bool abandoned = false;
    {
        std::lock_guard lock(_mutex);
        abandoned = _abandoned;
        _err = error;
        _ready = true;
        _running = !error && !abandoned;
    }
    _ready_changed.notify_all();
    if (error || abandoned) {
        // Nobody waits for this connection any more: leave the radio free for the next one.
        if (abandoned && !error) _dlog("[MESHRX] connected after start gave up - closing");
        _tx_ready = false;
        if (_mc) _safe_disconnect();
        _loop->stop();
    }
}

// Picks TCP when tcp_host is set, else serial when a port is set, else BLE to address. Every
// failure gives nullptr. Only a refused connection or a missing Bluetooth adapter sets
// _final_open_error, which ends the retries.
asio::awaitable<std::shared_ptr<Client>> MeshCoreTransport::_open_once() {
    // Passed as a named value: GCC 12 mishandles a defaulted coroutine argument, leaving the
    // client's copy pointing into this frame.
    const meshcore::OpenOptions options;
    try {
        if (!tcp_host.empty()) {
            _dlog("[MESHRX] TCP connect " + tcp_host + ":" + std::to_string(tcp_port));
            co_return co_await Client::open_tcp(tcp_host, static_cast<std::uint16_t>(tcp_port),
                                                options);
        }
        if (port) co_return co_await Client::open_serial(*port, baudrate, options);
        const meshcore::BleOptions ble_options;
        auto link = co_await meshcore::open_ble_link(address, ble_options);
        co_return co_await Client::open_link(std::move(link), options);
    } catch (const meshcore::RefusedError& error) {
        _dlog("[MESHRX] open attempt raised:", error);
        _final_open_error = error.what();  // nothing listens there: said at once
    } catch (const std::exception& error) {
        _dlog("[MESHRX] open attempt raised:", error);
        // No adapter stays no adapter: said at once rather than after every attempt.
        if (std::string_view(error.what()).starts_with("No Bluetooth adapter found"))
            _final_open_error = error.what();
    }
    co_return nullptr;
}

// Both patterns take the attempt number: success on the third try logs "... attempt 3 (kept)".
// Gives nullptr after five failures, or at once when _open_once set _final_open_error.
asio::awaitable<std::shared_ptr<Client>> MeshCoreTransport::_open_attempts(
    const char* kept_line, const char* failed_line) {
    for (int attempt = 1; attempt <= OPEN_ATTEMPTS; ++attempt) {
        if (auto client = co_await _open_once()) {
            _dlog(with_number(kept_line, attempt));
            co_return client;
        }
        if (!_final_open_error.empty()) co_return nullptr;
        _dlog(with_number(failed_line, attempt));
        co_await _pause(_retry_wait);
    }
    co_return nullptr;
}

// With HV_RECONNECT exactly "1", it opens once, closes, waits settle_seconds and then runs the
// retried open; a failed first open does not stop this. A failed open throws the final open error
// if there is one, else a generic one. The DISCONNECTED subscription comes before the scan so a
// drop during the scan is recorded. _tx_ready is set last, so send refuses until the channel is
// settled.
asio::awaitable<void> MeshCoreTransport::_connect() {
    // A serial port that is not there will not answer: said at once.
    if (tcp_host.empty() && port) {
        if (!meshcore::serial_port_exists(*port))
            throw TransportError("No such serial port: " + *port);
    }
    // Some radios only answer reliably on a second connection; HV_RECONNECT=1 primes them.
    if (env_text("HV_RECONNECT") != "1") {
        _dlog("[MESHRX] single clean connect (radio assumed primed)");
        _mc = co_await _open_attempts("[MESHRX] connected on attempt %d (kept)",
                                      "[MESHRX] connect attempt %d failed; waiting");
        if (!_mc && !_final_open_error.empty()) throw TransportError(_final_open_error);
        if (!_mc) throw TransportError("radio did not respond to connect");
    } else {
        const double settle = settle_seconds();
        if (auto first = co_await _open_once()) {
            _dlog("[MESHRX] first connect OK -> disconnecting to re-prime");
            try {
                first->disconnect();
            } catch (const std::exception& error) {
                _dlog("[MESHRX] disconnect raised:", error);
            }
        } else {
            _dlog("[MESHRX] first connect failed; will try reconnect anyway");
        }
        char line[64];
        std::snprintf(line, sizeof line, "[MESHRX] settling %.1fs before reconnect", settle);
        _dlog(line);
        co_await _pause(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(settle)));
        _mc = co_await _open_attempts("[MESHRX] reconnected on attempt %d (kept)",
                                      "[MESHRX] reconnect attempt %d failed (port busy?); waiting");
        if (!_mc && !_final_open_error.empty()) throw TransportError(_final_open_error);
        if (!_mc) throw TransportError("radio did not respond to connect-reconnect");
    }
    if (mesh_debug_enabled()) _hook_debug();
    if (const auto* name = _mc->self_info().get<std::string>("name")) {
        // The text budget depends on the node name; with no name reported, the empty-name budget
        // stays.
        _line_bytes = meshcore::radio_text_budget(*name);
    }
    _mc->subscribe(meshcore::EventKind::DISCONNECTED, [this](const Event& event) {
        const auto* reason = event.payload.get<std::string>("reason");
        // A disconnect event without a "reason" field becomes "no reason" inside _link_closed.
        _link_closed(reason ? *reason : "");
    });
    // A link already down here is only recorded; start reports it once _started is set.
    if (!_mc->connected()) _link_closed("no reason");

    const auto previous_timeout = _mc->default_timeout();
    // Slot queries get the longer 2 s reply timeout for the scan.
    _mc->set_default_timeout(SCAN_REPLY_TIMEOUT);
    co_await _scan_channels();
    _find_channel();
    _mc->set_default_timeout(previous_timeout);
    // A link that died during the scan answered every query with an error: no success.
    if (!_mc->connected()) {
        throw TransportError("radio link lost during the channel scan (" + _closed_reason() + ")");
    }

    _mc->set_decrypt_channel_logs(true);
    _mc->subscribe(meshcore::EventKind::RX_LOG_DATA,
                   [this](const Event& event) { _on_rxlog(event); });
    if (!_route_log_path().empty()) _subscribe_route_log();
    _mc->set_default_timeout(REPLY_TIMEOUT);
    // The worker exists before _tx_ready lets send queue texts for it.
    asio::co_spawn(*_loop, _tx_worker(), asio::detached);
    _tx_ready = true;
}

// Each hook has its own try, so one failing to install does not stop the other. Both log only
// through the secret-hiding helpers.
void MeshCoreTransport::_hook_debug() {
    try {
        _mc->on_raw_frame = [](std::span<const std::uint8_t> frame) {
            _dlog("[MESHFRAME]", frame_for_log(frame));
        };
    } catch (const std::exception& error) {
        _dlog("[MESHFRAME] hook failed:", error);
    }
    try {
        _mc->subscribe_all([](const Event& event) {
            if (debug_worthy(event)) {
                _dlog("[MESHEVT] " + std::string(event.name()) +
                      " payload=" + meshcore::repr(payload_for_log(event.payload)));
            }
        });
    } catch (const std::exception& error) {
        _dlog("[MESHEVT] catch-all subscribe failed:", error);
    }
}

// Errored slots are skipped and not counted; any non-empty reply counts as responded. Names are
// trimmed and blank ones left out: slot 0 "Public" and slot 3 " ops " give [(0, "Public"), (3,
// "ops")]. The result replaces channels whole.
asio::awaitable<void> MeshCoreTransport::_scan_channels() {
    Channels found;
    int responded = 0;
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        const Event reply = co_await _mc->get_channel(static_cast<std::uint8_t>(slot));
        if (reply.is_error()) {
            _dlog(with_number("[MESHRX] slot %d query failed:", slot),
                  meshcore::repr(reply.payload));
            continue;
        }
        if (!reply.payload.empty()) ++responded;
        if (slot == channel) {
            _dlog(with_number("[MESHRX] our channel %d:", slot),
                  meshcore::repr(payload_for_log(reply.payload)));
        }
        if (const auto* name = reply.payload.get<std::string>("channel_name")) {
            if (auto trimmed = text_base::trim(*name); !trimmed.empty())
                found.emplace_back(slot, trimmed);
        }
    }
    channels = std::move(found);
    _dlog("[MESHRX] named channels:", meshcore::repr(channel_list(channels)));
    _dlog(with_number("[MESHRX] channel-table sync done (%d slots responded)", responded));
}

// The match is exact and case-sensitive, and the lowest matching slot wins. With channel_name
// "ops" set to slot 1 and "ops" found on slot 3, channel becomes 3. If "ops" is absent and slot 1
// holds "Public", channel stays 1 and channel_problem reads "Channel 'ops' is not on this radio -
// using 'Public' instead. Sync will not work until it is added." With no channel_name, neither
// channel nor channel_problem changes.
void MeshCoreTransport::_find_channel() {
    if (channel_name.empty()) return;
    const int configured = channel;
    auto match = std::find_if(channels.begin(), channels.end(),
                              [this](const auto& entry) { return entry.second == channel_name; });
    if (match != channels.end()) {
        if (match->first != configured) {
            _dlog("[MESHRX] channel '" + channel_name + "' is slot " +
                  std::to_string(match->first) + " on this radio (was set to slot " +
                  std::to_string(configured) + ") - using slot " + std::to_string(match->first));
        }
        channel = match->first;
        channel_problem.clear();
        return;
    }
    std::string instead;
    for (const auto& [slot, name] : channels) {
        if (slot == configured) instead = " - using '" + name + "' instead";
    }
    channel_problem = "Channel '" + channel_name + "' is not on this radio" + instead +
                      ". Sync will not work until it is added.";
    _dlog("[MESHRX] WARNING: " + channel_problem);
}

// The start line is written only after the subscription succeeds; a failure is written as a route
// line instead.
void MeshCoreTransport::_subscribe_route_log() {
    try {
        _mc->subscribe_all([this](const Event& event) { _route_dbg(event); });
        _rlog({route_start_body(channel, channel_name)});
    } catch (const std::exception& error) {
        _rlog({route_subscribe_failed_body(error.what())});
    }
}

// Runs for the life of the loop. Each text is reported exactly once: a failure takes the result's
// "reason" if present, else its "code_string", else the printed payload; a thrown error uses its
// message.
asio::awaitable<void> MeshCoreTransport::_tx_worker() {
    TxQueue& queue = *_tx_queue;
    for (;;) {
        while (queue.texts.empty()) {
            // Cancellation by send, or any other wait error, just ends the wait, and the loop
            // checks the queue again.
            queue.wake.expires_at(asio::steady_timer::time_point::max());
            std::error_code ignored;
            co_await queue.wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        const std::string text = std::move(queue.texts.front());
        queue.texts.pop_front();
        // The same slot goes into the send and the route line.
        const int slot = channel;
        try {
            const Event result =
                co_await _mc->send_channel_text(static_cast<std::uint8_t>(slot), text);
            // An error result (no answer, link down) is a failed send, not a sent one.
            if (result.is_error()) {
                _dlog("[MESHTX] worker error:", meshcore::repr(result.payload));
                const auto* reason = result.payload.get<std::string>("reason");
                const auto* code = result.payload.get<std::string>("code_string");
                _report_sent(text, false,
                             reason ? *reason
                             : code ? *code
                                    : meshcore::repr(result.payload));
            } else {
                _dlog("[MESHTX] sent:", text);
                _rlog({route_tx_body(slot, text)});
                _report_sent(text, true, "");
            }
        } catch (const std::exception& error) {
            _dlog("[MESHTX] worker error:", error);
            _report_sent(text, false, error.what());
        }
        co_await _pause(SEND_GAP);
    }
}

// Any wait error, cancellation included, ends the pause early without throwing.
asio::awaitable<void> MeshCoreTransport::_pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(*_loop, duration);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// Posted so the subscription and the first drain run on the loop thread; does nothing without a
// client.
void MeshCoreTransport::_begin_draining() {
    _post([this] {
        if (!_mc) return;
        _mc->subscribe(meshcore::EventKind::MESSAGES_WAITING,
                       [this](const Event&) { _start_drain(); });
        _start_drain();
    });
}

// Keeps one drain at a time: a MESSAGES_WAITING arriving mid-drain sets _drain_again, and the
// running drain makes one more pass instead of a second coroutine starting.
void MeshCoreTransport::_start_drain() {
    if (_draining) {
        _drain_again = true;
        return;
    }
    _draining = true;
    asio::co_spawn(*_loop, _drain_queue(), asio::detached);
}

// Each pass takes up to 64 replies while the link is up. Texts on our channel go to
// _on_queued_text, texts on other channels and direct messages are dropped, and any other reply
// ends the pass. With 70 queued and no new notification, the pass stops at 64 and the drain ends.
asio::awaitable<void> MeshCoreTransport::_drain_queue() {
    do {
        _drain_again = false;
        for (int taken = 0; taken < DRAIN_LIMIT && _mc->connected(); ++taken) {
            const Event reply = co_await _mc->sync_next_message();
            if (reply.kind == meshcore::EventKind::CHANNEL_MSG_RECV) {
                const auto* slot = reply.payload.get<std::int64_t>("channel_idx");
                if (slot && *slot == channel) {
                    try {
                        _on_queued_text(reply.payload);
                    } catch (const std::exception& error) {
                        _dlog("[MESHRX] queued message handler raised:", error);
                    }
                } else {
                    _dlog("[MESHRX] queued message of another channel dropped:",
                          meshcore::repr(reply.payload));
                }
            } else if (reply.kind == meshcore::EventKind::CONTACT_MSG_RECV) {
                _dlog("[MESHRX] queued direct message dropped:", meshcore::repr(reply.payload));
            } else {
                if (reply.is_error())
                    _dlog("[MESHRX] queue drain ended:", meshcore::repr(reply.payload));
                break;  // NO_MORE_MESSAGES, or no answer
            }
        }
    } while (_drain_again && _mc->connected());
    _draining = false;
}

void MeshCoreTransport::_on_queued_text(const meshcore::Record& fields) {
    // Marks the text as coming from the queue, which the duplicate check in _pass_line needs.
    if (const auto* text = fields.get<std::string>("text")) _pass_line(*text, true);
}

void MeshCoreTransport::_on_rxlog(const Event& event) {
    const meshcore::Record& payload = event.payload;
    // The route capture sees every receive-log entry, texts without a "message" field included.
    if (!_route_log_path().empty()) _rlog_rx(payload);
    if (const auto* message = payload.get<std::string>("message")) _pass_line(*message, false);
}

// Entries older than 30 s are dropped first. A text already heard is dropped when this copy or the
// stored one came from the queue. A receive-log "A" at 0 s and a queued "A" at 10 s pass once, but
// a queued "A" at 45 s passes again. A text is recorded before the marker check, so one without a
// marker is still remembered.
void MeshCoreTransport::_pass_line(const std::string& text, bool queued) {
    const std::string* message = &text;
    if (message->empty() || !on_receive) return;
    // The receive log brings repeater copies, which pass as before; the queue brings the
    // same text once more, which must not.
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(_heard,
                  [now](const auto& entry) { return now - entry.second.at > HEARD_WINDOW; });
    if (const auto found = _heard.find(text);
        found != _heard.end() && (queued || found->second.queued)) {
        _dlog("[MESHRX] heard both ways, passed on once:", text);
        return;
    }
    // Overwrites any older entry, so the window counts from the latest copy.
    _heard[text] = {now, queued};
    std::size_t cut = std::string::npos;
    // npos is the largest size_t, so the minimum is the earliest marker found.
    for (std::string_view marker : LINE_MARKERS) cut = std::min(cut, message->find(marker));
    if (cut == std::string::npos) return;
    const std::string line = message->substr(cut);
    _dlog("[MESHRX] recv:", line);
    on_receive(line);
}

// Any error while building or writing route lines is swallowed.
void MeshCoreTransport::_rlog_rx(const meshcore::Record& payload) const {
    if (!route_capturing()) return;
    try {
        for (const std::string& body : route_rx_bodies(payload)) _rlog({body});
    } catch (...) {
        // A lost routing line must never reach the radio loop.
    }
}

void MeshCoreTransport::_route_dbg(const Event& event) const {
    if (!route_capturing()) return;
    try {
        if (auto body = route_event_body(event)) _rlog({*body});
    } catch (...) {
        // As above.
    }
}

// Callable from any thread. Before the connect finishes or after loss, the text fails at once with
// "not connected" or "disconnected". Otherwise a copy is posted to the loop, and its outcome comes
// later from the worker.
void MeshCoreTransport::send(const std::string& text) {
    if (!_tx_ready) {
        _report_sent(text, false, _link_down ? "disconnected" : "not connected");
        return;
    }
    _dlog("[MESHTX] queue ch=" + std::to_string(channel) + ": " + text);
    try {
        asio::post(*_loop, [this, text] {
            _tx_queue->texts.push_back(text);
            _tx_queue->wake.cancel();
        });
    } catch (const std::exception& error) {
        _dlog("[MESHTX] enqueue failed:", error);
    }
}

// Runs the command on the loop and blocks the caller for up to timeout. Called on the loop thread
// it would always time out, since the blocked loop cannot run the command. The client pointer is
// copied so the coroutine keeps it alive. A late result throws, e.g. 5000 ms gives "no result
// within 5.0 s", and a command's own exception is rethrown by get.
Event MeshCoreTransport::_call(Command command, std::chrono::milliseconds timeout) {
    if (!_running) throw TransportError("not connected");
    auto client = _mc;
    auto done = std::make_shared<std::promise<Event>>();
    auto result = done->get_future();
    asio::co_spawn(
        *_loop,
        [client, command = std::move(command), done]() -> asio::awaitable<void> {
            try {
                done->set_value(co_await command(*client));
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        },
        asio::detached);
    if (result.wait_for(timeout) != std::future_status::ready) {
        char text[64];
        std::snprintf(text, sizeof text, "no result within %.1f s",
                      std::chrono::duration<double>(timeout).count());
        throw TransportError(text);
    }
    return result.get();
}

void MeshCoreTransport::_post(std::function<void()> work) { asio::post(*_loop, std::move(work)); }

// Only the first call does anything, checked under _mutex. It disconnects through the loop,
// ignoring errors, then stops the loop. It joins only if the thread ends within STOP_WAIT;
// otherwise _shutdown's join waits without limit.
void MeshCoreTransport::stop() {
    {
        std::lock_guard lock(_mutex);
        if (_stopped) return;
        _stopped = true;
    }
    _tx_ready = false;
    if (!_thread.joinable()) return;  // never started
    if (_running) {
        try {
            _call(
                [](Client& client) -> asio::awaitable<Event> {
                    client.disconnect();
                    co_return Event{};
                },
                STOP_WAIT);
        } catch (const std::exception&) {
            // Closing a link that is gone already is no failure.
        }
    }
    _running = false;
    _loop->stop();
    std::unique_lock lock(_mutex);
    if (_ready_changed.wait_for(lock, STOP_WAIT, [this] { return _thread_done; })) {
        lock.unlock();
        _thread.join();
    }
}

void MeshCoreTransport::_shutdown() {
    stop();
    if (_thread.joinable()) _thread.join();
}

// Errors from closing are logged and never thrown.
void MeshCoreTransport::_safe_disconnect() {
    // The client has one way to close: disconnect() closes the byte stream underneath.
    try {
        _mc->disconnect();
    } catch (const std::exception& error) {
        _dlog("[MESHRX] disconnect raised:", error);
    }
}

}  // namespace mesh_sync
