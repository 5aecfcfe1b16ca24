#pragma once
// Text over a MeshCore LoRa mesh through a companion radio (TCP, USB serial or Bluetooth LE).
// The client runs on a worker thread with an event loop of its own; every client call, event
// callback and the paced send task run there. start, send and stop come from other threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "meshcore_client/client.h"
#include "radio/routing_log.h"
#include "sync/transport.h"

namespace asio {
class io_context;
}

namespace mesh_sync {

// The constructor's parameters, all optional: MeshCoreTransport({.channel_name = "CW", ...}).
struct MeshCoreOptions {
    int channel = 0;                       // slot in use until the name lookup finds another
    std::optional<std::string> port{};     // serial port
    std::optional<std::string> address{};  // Bluetooth LE device address
    unsigned baudrate = 115200;
    int connect_timeout = 20;  // seconds that start waits
    std::string channel_name{};
    std::string tcp_host{};
    std::string tcp_port = "5000";               // empty, zero or not a number: 5000
    std::string route_log_path{};                // empty: no routing log
    std::chrono::milliseconds retry_wait{2000};  // after each failed open attempt
};

class MeshCoreTransport : public Transport {
public:
    using Channels = std::vector<std::pair<int, std::string>>;

    explicit MeshCoreTransport(MeshCoreOptions options = {});
    ~MeshCoreTransport() override;
    MeshCoreTransport(const MeshCoreTransport&) = delete;
    MeshCoreTransport& operator=(const MeshCoreTransport&) = delete;

    // Blocks until connected and scanned; throws TransportError. Once per instance.
    void start() override;
    // Never blocks. Before the connection is made and after stop the text is dropped, and
    // on_sent reports it as not sent (on the caller's thread).
    void send(const std::string& text) override;
    // What "<node name>: <line>" leaves after the radio's node name, the longest name until
    // the radio has said its own.
    std::size_t max_line_bytes() const override { return _line_bytes; }
    // Waits at most about 10 s; never from the loop's own thread. Idempotent.
    void stop() override;

    // Read after start. `channel` may change while the link is up (CWMeshTransport's second
    // lookup), and the send task reads it for every text.
    std::atomic<int> channel;
    const std::optional<std::string> port;
    const std::optional<std::string> address;
    const unsigned baudrate;
    const int connect_timeout;
    const std::string channel_name;
    const std::string tcp_host;
    const int tcp_port;
    std::string channel_problem;
    Channels channels;  // the radio's named slots, lowest first

    // Each text's outcome: sent when the radio acknowledged it, or why it was not (the link
    // closed: "disconnected", no answer: "no_event_received", the radio's error, "not
    // connected" before start or after stop). Runs on the loop thread except as said above.
    using SentCallback =
        std::function<void(const std::string& text, bool sent, const std::string& why)>;
    SentCallback on_sent;
    // The link dropped after start (not by stop); once, on the loop thread, with the reason
    // the link gave ("tcp_disconnect", "serial_disconnect", ...). Set before start.
    std::function<void(const std::string& reason)> on_link_lost;
    // Set when the link dropped after start, never cleared.
    bool link_lost() const { return _link_down; }

    // The routing-log capture switch, off at first; no effect without a path.
    void route_resume() { _route_log.resume(); }
    void route_pause() { _route_log.pause(); }
    bool route_capturing() const { return _route_log.capturing(); }

protected:
    using Command = std::function<asio::awaitable<meshcore::Event>(meshcore::Client&)>;

    // The receive-log handler; runs on the loop thread.
    virtual void _on_rxlog(const meshcore::Event& event);
    // A channel message of our slot from the radio's queue (CHANNEL_MSG_RECV: channel_idx,
    // text "Sender: message", ...); runs on the loop thread.
    virtual void _on_queued_text(const meshcore::Record& fields);
    // Drains the radio's message queue now and on every MSG_WAITING from now on. start
    // does it unless _drain_after_start is false, for a class that sets up more first.
    void _begin_draining();
    bool _drain_after_start = true;

    // Runs a client command on the loop and waits at most `timeout` for its result; throws
    // TransportError when there is no client or no result in time.
    meshcore::Event _call(Command command, std::chrono::milliseconds timeout);
    // Runs work on the loop thread (thread-safe scheduling).
    void _post(std::function<void()> work);
    // Connected, and the loop has not been stopped.
    bool _loop_running() const { return _running; }

    const std::string& _route_log_path() const { return _route_log.path(); }
    void _rlog(std::initializer_list<std::string_view> pieces) const { _route_log.write(pieces); }
    // The summary and raw lines of one received packet.
    void _rlog_rx(const meshcore::Record& payload) const;

    // The reason the link gave when it closed during or after the connect; empty while up.
    std::string _closed_reason() const;
    // Called once on the loop thread when the link drops after start; calls on_link_lost.
    virtual void _on_link_down(const std::string& reason);

    // stop, then waits for the worker thread to end; a derived class whose handlers the loop
    // calls runs it in its own destructor.
    void _shutdown();

    // Set once an open succeeds, before start returns; never replaced afterwards.
    std::shared_ptr<meshcore::Client> _mc;

private:
    struct TxQueue;

    void _run();
    asio::awaitable<void> _connect_and_report();
    asio::awaitable<void> _connect();
    asio::awaitable<std::shared_ptr<meshcore::Client>> _open_once();
    asio::awaitable<std::shared_ptr<meshcore::Client>> _open_attempts(const char* kept_line,
                                                                      const char* failed_line);
    void _hook_debug();
    asio::awaitable<void> _scan_channels();
    void _find_channel();
    void _subscribe_route_log();
    asio::awaitable<void> _tx_worker();
    asio::awaitable<void> _pause(std::chrono::milliseconds duration);
    void _safe_disconnect();
    // `queued`: from the radio's queue rather than its receive log.
    void _pass_line(const std::string& message, bool queued);
    void _start_drain();
    asio::awaitable<void> _drain_queue();
    void _report_sent(const std::string& text, bool sent, const std::string& why);
    void _link_closed(const std::string& reason);
    void _route_dbg(const meshcore::Event& event) const;

    const std::chrono::milliseconds _retry_wait;
    std::string _final_open_error;  // loop thread: an open failure no retry can mend
    RouteLog _route_log;
    std::unique_ptr<asio::io_context> _loop;
    std::unique_ptr<TxQueue> _tx_queue;
    std::thread _thread;
    std::atomic<bool> _running{false};
    std::atomic<bool> _tx_ready{false};
    std::atomic<std::size_t> _line_bytes;
    std::atomic<bool> _link_down{false};
    std::atomic<bool> _started{false};  // start succeeded: later closes are losses
    mutable std::mutex _reason_mutex;
    std::string _close_reason;
    struct Heard {
        std::chrono::steady_clock::time_point at;
        bool queued;
    };
    // Texts passed on lately, so one heard both ways is passed on once; loop thread only.
    std::map<std::string, Heard> _heard;
    bool _draining = false;  // loop thread only
    bool _drain_again = false;

    std::mutex _mutex;  // guards the hand-over between the worker and start / stop
    std::condition_variable _ready_changed;
    bool _ready = false;
    bool _abandoned = false;  // start gave up: a connection made later is closed at once
    bool _stopped = false;
    bool _thread_done = false;
    std::exception_ptr _err;
};

}  // namespace mesh_sync
