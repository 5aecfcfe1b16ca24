#pragma once
// The companion-radio client. It runs on an Asio event loop owned by its caller: every call,
// every callback and every coroutine of a client stays on that loop's thread. Other threads
// hand work to the loop (asio::post, asio::co_spawn) and wait for it with a timeout.
//
// Commands go out one at a time. A command completes with the first reply frame whose kind
// it accepts, or with the radio's ERR; pushes never complete one. A command that gets no
// answer in time completes with ERROR {'reason': 'no_event_received'}, and one cut short by
// the link closing with ERROR {'reason': 'disconnected'}. The link closing, for whatever
// cause, gives exactly one DISCONNECTED event. The client never reconnects by itself.
// Drop every client before the io_context it runs on: its socket belongs to that loop.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meshcore/events.h"
#include "meshcore_client/link.h"

namespace meshcore {

struct OpenOptions {
    // Bounds each reply during session start, and is the client's first default timeout.
    std::chrono::milliseconds reply_timeout{5000};
    std::chrono::milliseconds connect_timeout{5000};  // TCP connect
    // Opening the port resets a board behind a USB-UART bridge; this is its boot time.
    std::chrono::milliseconds bridge_boot_time{2000};
    std::string app_name = "vandrel";
};

using EventHandler = std::function<void(const Event&)>;
using SubscriptionId = std::uint64_t;
// Says whether a reply frame's event answers the command sent.
using ReplyMatch = std::function<bool(const Event&)>;

class Client : public std::enable_shared_from_this<Client> {
public:
    // Each opens the link and starts the session (APP_START, then DEVICE_QUERY version 3).
    // They throw OpenError when the link cannot be opened or the radio does not take
    // APP_START. Serial: DTR and RTS follow the board's USB vendor (see serial_link.h); when
    // APP_START gets no answer, it is tried once more with DTR the other way.
    static asio::awaitable<std::shared_ptr<Client>> open_tcp(std::string host, std::uint16_t port,
                                                             OpenOptions options = {});
    static asio::awaitable<std::shared_ptr<Client>> open_serial(std::string port,
                                                                unsigned baud_rate = 115200,
                                                                OpenOptions options = {});
    // Over a link that is open already (Bluetooth LE opens its own).
    static asio::awaitable<std::shared_ptr<Client>> open_link(std::shared_ptr<Link> link,
                                                              OpenOptions options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The own-node record (SELF_INFO), with the node name under `name`.
    const Record& self_info() const { return _self_info; }
    // DEVICE_INFO; empty when the radio did not answer DEVICE_QUERY.
    const Record& device_info() const { return _device_info; }
    bool connected() const { return !_closed; }

    std::chrono::milliseconds default_timeout() const { return _default_timeout; }
    void set_default_timeout(std::chrono::milliseconds timeout) { _default_timeout = timeout; }

    // CHANNEL_INFO {channel_idx, channel_name, channel_secret, channel_hash}. The secret is
    // remembered for decrypting the receive log (an all-zero secret forgets the slot).
    asio::awaitable<Event> get_channel(std::uint8_t slot);
    // OK once the radio has queued the packet. The text is cut to fit one frame.
    asio::awaitable<Event> send_channel_text(std::uint8_t slot, std::string text,
                                             std::uint32_t sender_timestamp);
    // The sender timestamp is now.
    asio::awaitable<Event> send_channel_text(std::uint8_t slot, std::string text);
    // BATTERY {level (mV), used_kb, total_kb}. The time-outs default to default_timeout();
    // commands that write the radio's flash take it 1-2 s.
    asio::awaitable<Event> get_battery(std::optional<std::chrono::milliseconds> timeout = {});
    // The name is cut to 31 bytes without splitting a character.
    asio::awaitable<Event> set_name(std::string name,
                                    std::optional<std::chrono::milliseconds> timeout = {});
    asio::awaitable<Event> send_advert(bool flood = false,
                                       std::optional<std::chrono::milliseconds> timeout = {});
    // The next queued message: CHANNEL_MSG_RECV, CONTACT_MSG_RECV or NO_MORE_MSGS.
    asio::awaitable<Event> sync_next_message();
    // APP_START again: SELF_INFO as the radio has it now, which self_info() then gives.
    asio::awaitable<Event> refresh_self_info(std::optional<std::chrono::milliseconds> timeout = {});
    // Any command frame; timeout defaults to default_timeout().
    asio::awaitable<Event> command(Bytes frame, ReplyMatch accepts,
                                   std::optional<std::chrono::milliseconds> timeout = {});

    // With it on, receive-log events of known channels carry `message`. Off at first.
    void set_decrypt_channel_logs(bool on) { _decrypt = on; }
    bool decrypt_channel_logs() const { return _decrypt; }

    SubscriptionId subscribe(EventKind kind, EventHandler handler);
    SubscriptionId subscribe_all(EventHandler handler);
    void unsubscribe(SubscriptionId id);

    // Sees every frame from the radio before it is handled.
    std::function<void(std::span<const std::uint8_t> frame)> on_raw_frame;

    // Closes the link; DISCONNECTED {'reason': 'manual_disconnect'} follows unless the link
    // was down already.
    void disconnect();

private:
    struct Pending;
    struct Waiter;
    struct Subscription {
        SubscriptionId id;
        std::optional<EventKind> kind;
        std::shared_ptr<EventHandler> handler;
    };

    Client(std::shared_ptr<Link> link, OpenOptions options);
    void attach();
    asio::awaitable<Event> app_start();
    asio::awaitable<void> finish_session(const Event& reply);
    asio::awaitable<void> take_turn();
    void pass_turn();
    void handle_frame(const Bytes& frame);
    void learn_channel(const Record& info);
    void link_closed(const std::string& reason);
    void dispatch(const Event& event);
    SubscriptionId add_subscription(std::optional<EventKind> kind, EventHandler handler);

    std::shared_ptr<Link> _link;
    OpenOptions _options;
    std::chrono::milliseconds _default_timeout;
    Record _self_info;
    Record _device_info;
    bool _decrypt = false;
    bool _closed = false;
    std::vector<KnownChannel> _channels;  // by slot
    std::vector<Subscription> _subscriptions;
    SubscriptionId _next_subscription = 1;
    bool _busy = false;
    Pending* _pending = nullptr;
    std::deque<Waiter*> _waiters;
};

}  // namespace meshcore
