/*
 * Runs a command-and-reply session with a radio over any Link. Opening attaches the client to the
 * link's callbacks, sends APP_START, requires a SELF_INFO carrying a name, then asks for device
 * info. take_turn and pass_turn let one command at a time hold _pending. handle_frame fills that
 * pending reply from a matching non-push frame and cancels its timer to wake the command. Every
 * decoded frame is also dispatched to subscribers, and link_closed dispatches DISCONNECTED once
 * and wakes any waiting command.
 */
#include "meshcore_client/client.h"

#include <algorithm>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <iostream>

#include "meshcore/codes.h"
#include "meshcore/commands.h"
#include "meshcore_client/serial_link.h"
#include "meshcore_client/tcp_link.h"

namespace meshcore {

namespace {

constexpr auto redirect = [](std::error_code& ec) {
    return asio::redirect_error(asio::use_awaitable, ec);
};

// Builds a ReplyMatch that accepts any event of one kind, whatever its payload.
ReplyMatch kind_is(EventKind kind) {
    return [kind](const Event& event) { return event.kind == kind; };
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs a callback of the client's user; one that throws must not take the loop down.
template <class Callback>
void guarded(const std::string& what, Callback callback) {
    // An exception derived from std::exception is printed to standard error with the label, and
    // frame or event handling goes on.
    try {
        callback();
    } catch (const std::exception& error) {
        std::cerr << what << " raised: " << error.what() << std::endl;
    }
}

bool timed_out(const Event& event) {
    // The timeout error that command builds is told apart from other errors by its reason,
    // no_event_received.
    const auto* reason = event.payload.get<std::string>("reason");
    return event.is_error() && reason && *reason == "no_event_received";
}

// Why APP_START did not give a usable SELF_INFO, for the user.
std::string session_failure(const Event& reply, std::chrono::milliseconds timeout) {
    // Checks run from most to least specific: a timeout, then an error with a code string, an
    // error with a reason, any other error, and last a reply that is not an error but lacks a
    // name. For example, a 5000 ms timeout gives "the radio did not answer APP_START within 5000
    // ms".
    if (timed_out(reply)) {
        return "the radio did not answer APP_START within " + std::to_string(timeout.count()) +
               " ms";
    }
    if (reply.is_error()) {
        if (const auto* code = reply.payload.get<std::string>("code_string")) {
            return "the radio refused APP_START (" + *code + ")";
        }
        if (const auto* reason = reply.payload.get<std::string>("reason")) {
            return "the link closed during session start (" + *reason + ")";
        }
        return "the radio refused APP_START";
    }
    return "the radio answered APP_START with a malformed SELF_INFO";
}

}  // namespace

// The reply a command waits for; it lives on command's frame, and _pending points to it only while
// that command waits.
struct Client::Pending {
    ReplyMatch accepts;
    // Stays empty until handle_frame stores the first accepted or error event.
    std::optional<Event> reply;
    asio::steady_timer* timer;
};

// A command waiting for its turn; its timer lives on take_turn's frame and is cancelled by
// pass_turn.
struct Client::Waiter {
    asio::steady_timer* timer;
};

Client::Client(std::shared_ptr<Link> link, OpenOptions options)
    : _link(std::move(link)),
      _options(std::move(options)),
      _default_timeout(_options.reply_timeout) {}

Client::~Client() {
    if (_link) _link->close();
}

void Client::attach() {
    // Weak pointers keep the link from keeping the client alive, and let late frames or closes
    // lapse once the client is gone.
    std::weak_ptr<Client> weak = weak_from_this();
    _link->on_frame = [weak](Bytes frame) {
        if (auto self = weak.lock()) self->handle_frame(frame);
    };
    _link->on_closed = [weak](const std::string& reason) {
        if (auto self = weak.lock()) self->link_closed(reason);
    };
    // start comes after both callbacks are set, since a link may deliver frames it held back
    // during start.
    _link->start();
}

asio::awaitable<std::shared_ptr<Client>> Client::open_tcp(std::string host, std::uint16_t port,
                                                          OpenOptions options) {
    auto link = co_await open_tcp_link(std::move(host), port, options.connect_timeout);
    co_return co_await open_link(std::move(link), std::move(options));
}

asio::awaitable<std::shared_ptr<Client>> Client::open_link(std::shared_ptr<Link> link,
                                                           OpenOptions options) {
    // attach must follow the shared_ptr's construction, because weak_from_this is empty before it.
    std::shared_ptr<Client> client(new Client(std::move(link), std::move(options)));
    client->attach();
    // finish_session closes the link and throws OpenError unless the reply is a SELF_INFO with a
    // name.
    co_await client->finish_session(co_await client->app_start());
    co_return client;
}

asio::awaitable<std::shared_ptr<Client>> Client::open_serial(std::string port, unsigned baud_rate,
                                                             OpenOptions options) {
    auto executor = co_await asio::this_coro::executor;
    auto link = open_serial_link(executor, port, baud_rate);
    auto vendor = usb_vendor_id(port);
    SerialLines lines = initial_serial_lines(vendor);
    link->set_lines(lines);  // ptys have no control lines
    // For a USB-UART bridge, waits bridge_boot_time after setting the lines and before the first
    // command.
    if (is_usb_uart_bridge(vendor)) {
        asio::steady_timer boot(executor, options.bridge_boot_time);
        co_await boot.async_wait(asio::use_awaitable);
    }
    std::shared_ptr<Client> client(new Client(link, std::move(options)));
    client->attach();
    Event reply = co_await client->app_start();
    // Only a timeout is retried, once, with DTR inverted. With dtr true at first, the retry runs
    // with dtr false. Any other reply, and whatever the retry gives, goes straight to
    // finish_session.
    if (timed_out(reply)) {
        lines.dtr = !lines.dtr;
        link->set_lines(lines);
        reply = co_await client->app_start();
    }
    co_await client->finish_session(reply);
    co_return client;
}

asio::awaitable<Event> Client::app_start() {
    co_return co_await command(app_start_command(_options.app_name), kind_is(EventKind::SELF_INFO),
                               _options.reply_timeout);
}

asio::awaitable<void> Client::finish_session(const Event& reply) {
    // _closed is set first so later commands see a closed client and return disconnected without
    // sending.
    if (reply.kind != EventKind::SELF_INFO || !reply.payload.contains("name")) {
        _closed = true;
        _link->close();
        throw OpenError(session_failure(reply, _options.reply_timeout));
    }
    _self_info = reply.payload;
    // Older radios refuse DEVICE_QUERY; the session works without it.
    Event info = co_await command(device_query_command(), kind_is(EventKind::DEVICE_INFO),
                                  _options.reply_timeout);
    // An error or timeout leaves _device_info unset, and the open still succeeds.
    if (info.kind == EventKind::DEVICE_INFO) _device_info = info.payload;
}

asio::awaitable<Event> Client::get_channel(std::uint8_t slot) {
    // A CHANNEL_INFO without channel_idx is accepted too; one for another slot is not, and only
    // dispatched.
    co_return co_await command(get_channel_command(slot), [slot](const Event& event) {
        const auto* index = event.payload.get<std::int64_t>("channel_idx");
        return event.kind == EventKind::CHANNEL_INFO && (!index || *index == slot);
    });
}

asio::awaitable<Event> Client::send_channel_text(std::uint8_t slot, std::string text,
                                                 std::uint32_t sender_timestamp) {
    co_return co_await command(send_channel_text_command(slot, sender_timestamp, text),
                               kind_is(EventKind::OK));
}

asio::awaitable<Event> Client::send_channel_text(std::uint8_t slot, std::string text) {
    // The sender timestamp is the current Unix time in seconds, cast to 32 bits.
    co_return co_await send_channel_text(slot, std::move(text),
                                         static_cast<std::uint32_t>(unix_now()));
}

asio::awaitable<Event> Client::get_battery(std::optional<std::chrono::milliseconds> timeout) {
    co_return co_await command(battery_command(), kind_is(EventKind::BATTERY), timeout);
}

asio::awaitable<Event> Client::set_name(std::string name,
                                        std::optional<std::chrono::milliseconds> timeout) {
    co_return co_await command(set_name_command(name), kind_is(EventKind::OK), timeout);
}

asio::awaitable<Event> Client::send_advert(bool flood,
                                           std::optional<std::chrono::milliseconds> timeout) {
    co_return co_await command(self_advert_command(flood), kind_is(EventKind::OK), timeout);
}

asio::awaitable<Event> Client::sync_next_message() {
    // Any of the three kinds ends the wait: a channel message, a contact message, or NO_MORE_MSGS.
    co_return co_await command(sync_next_message_command(), [](const Event& event) {
        return event.kind == EventKind::CHANNEL_MSG_RECV ||
               event.kind == EventKind::CONTACT_MSG_RECV || event.kind == EventKind::NO_MORE_MSGS;
    });
}

asio::awaitable<Event> Client::refresh_self_info(std::optional<std::chrono::milliseconds> timeout) {
    Event reply = co_await command(app_start_command(_options.app_name),
                                   kind_is(EventKind::SELF_INFO), timeout);
    // Unlike finish_session, a bad reply leaves the stored self info unchanged and closes nothing.
    if (reply.kind == EventKind::SELF_INFO && reply.payload.contains("name"))
        _self_info = reply.payload;
    co_return reply;
}

asio::awaitable<Event> Client::command(Bytes frame, ReplyMatch accepts,
                                       std::optional<std::chrono::milliseconds> timeout) {
    // Holding a shared pointer keeps the client alive across the awaits, even if the caller drops
    // its own.
    auto self = shared_from_this();
    co_await take_turn();
    // A closed client returns a disconnected error without sending, and passes the turn on so
    // waiting commands return too.
    if (_closed) {
        pass_turn();
        co_return client_error("disconnected");
    }
    // With no timeout given, the default reply timeout from the open options applies.
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             timeout.value_or(_default_timeout));
    Pending pending{std::move(accepts), std::nullopt, &timer};
    // Only the command holding the turn sets _pending, so it names at most one waiting command.
    _pending = &pending;
    _link->send(std::move(frame));
    std::error_code ec;
    // The wait ends by expiry or by a cancel from handle_frame or link_closed; the error code is
    // ignored, and the outcome is read from pending.reply.
    co_await timer.async_wait(redirect(ec));
    _pending = nullptr;
    pass_turn();
    // A stored reply wins even if the link closed meanwhile; otherwise the error tells a closed
    // link from a timeout.
    if (pending.reply) co_return std::move(*pending.reply);
    co_return client_error(_closed ? "disconnected" : "no_event_received");
}

asio::awaitable<void> Client::take_turn() {
    if (!_busy) {
        _busy = true;
        co_return;
    }
    // Otherwise waits on a timer set never to expire, queued in arrival order, until pass_turn
    // cancels it.
    asio::steady_timer wake(co_await asio::this_coro::executor,
                            asio::steady_timer::time_point::max());
    Waiter waiter{&wake};
    _waiters.push_back(&waiter);
    std::error_code ec;
    co_await wake.async_wait(redirect(ec));  // pass_turn() cancels it: the turn is ours
}

// The turn goes straight to the first waiter without clearing _busy, so no new command can cut in
// between.
void Client::pass_turn() {
    if (_waiters.empty()) {
        _busy = false;
        return;
    }
    _waiters.front()->timer->cancel();
    _waiters.pop_front();
}

void Client::handle_frame(const Bytes& frame) {
    if (on_raw_frame) guarded("[MESHFRAME] raw-frame hook", [&] { on_raw_frame(frame); });
    // The raw hook has already seen the frame, even when decode_event gives nothing and the frame
    // is dropped.
    auto event = decode_event(frame, {unix_now(), _channels, _decrypt});
    if (!event) return;
    // Channel info is learned before dispatch, so later frames decode with the updated channel
    // list.
    if (event->kind == EventKind::CHANNEL_INFO) learn_channel(event->payload);
    // A push frame never answers a command. Otherwise the first error or accepted event becomes
    // the reply, and later ones are only dispatched. For example, an error frame answers
    // get_battery even though it is not BATTERY.
    bool answers = !is_push(frame[0]) && _pending && !_pending->reply &&
                   (event->is_error() || _pending->accepts(*event));
    if (answers) {
        _pending->reply = *event;
        _pending->timer->cancel();
    }
    dispatch(*event);
}

void Client::learn_channel(const Record& info) {
    const auto* index = info.get<std::int64_t>("channel_idx");
    if (!index) return;
    // The old entry for this index goes first, so an update replaces it and an info known_channel
    // rejects removes it.
    std::erase_if(_channels, [&](const KnownChannel& known) { return known.index == *index; });
    if (auto channel = known_channel(info)) {
        // Inserting before the first higher index keeps _channels sorted: with indexes 0 and 3,
        // index 2 goes between them.
        auto at = std::find_if(_channels.begin(), _channels.end(),
                               [&](const KnownChannel& known) { return known.index > *index; });
        _channels.insert(at, std::move(*channel));
    }
}

void Client::link_closed(const std::string& reason) {
    // Only the first close counts, so DISCONNECTED is dispatched once, with the first reason.
    if (_closed) return;
    _closed = true;
    // Wakes the waiting command, which then finds no reply and returns disconnected.
    if (_pending) _pending->timer->cancel();
    Record payload;
    payload.set("reason", reason);
    dispatch(Event{EventKind::DISCONNECTED, payload});
}

void Client::disconnect() {
    // If the link already reported a close, link_closed ignores this manual_disconnect.
    _link->close();
    link_closed("manual_disconnect");
}

SubscriptionId Client::subscribe(EventKind kind, EventHandler handler) {
    return add_subscription(kind, std::move(handler));
}

SubscriptionId Client::subscribe_all(EventHandler handler) {
    return add_subscription(std::nullopt, std::move(handler));
}

SubscriptionId Client::add_subscription(std::optional<EventKind> kind, EventHandler handler) {
    // Ids count up from _next_subscription, so each is unique to this client, and unsubscribing an
    // unknown id removes nothing.
    SubscriptionId id = _next_subscription++;
    // The handler is held by shared_ptr so the copy in dispatch shares it instead of duplicating
    // it.
    _subscriptions.push_back({id, kind, std::make_shared<EventHandler>(std::move(handler))});
    return id;
}

void Client::unsubscribe(SubscriptionId id) {
    std::erase_if(_subscriptions, [id](const Subscription& s) { return s.id == id; });
}

void Client::dispatch(const Event& event) {
    // A copy, so that handlers may subscribe and unsubscribe while it runs.
    auto subscriptions = _subscriptions;
    for (const auto& subscription : subscriptions) {
        // A subscription without a kind, from subscribe_all, gets every event.
        if (subscription.kind && *subscription.kind != event.kind) continue;
        // Checked against the live list: a handler removed by an earlier handler in this dispatch
        // is skipped, and one added during it first sees the next event.
        bool still_subscribed =
            std::any_of(_subscriptions.begin(), _subscriptions.end(),
                        [&](const Subscription& s) { return s.id == subscription.id; });
        if (!still_subscribed) continue;
        guarded("[MESHEVT] " + std::string(event.name()) + " handler",
                [&] { (*subscription.handler)(event); });
    }
}

}  // namespace meshcore
