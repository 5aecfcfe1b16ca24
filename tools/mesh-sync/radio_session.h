#pragma once
// The radio of --radio and --bridge, kept up until Ctrl-C: a lost link is reported on the
// output at once, and the whole start (connect and channel scan) runs again every few
// seconds with a bounded back-off. Texts handed over wait, in order, until the radio
// acknowledges them; those not acknowledged when the link went are sent again after the
// reconnect. A text the radio refused or never answered is reported and dropped, and so is
// every text still unconfirmed at the stop.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interrupt_wait.h"
#include "radio/meshcore_transport.h"

namespace mesh_sync::tool {

// PORT as the radio modes take it: a serial port, "ble:NAME" (or "ble:" for the first
// radio found) for Bluetooth LE, or "tcp:HOST:PORT" for a radio on the network.
MeshCoreOptions radio_options(const std::string& port, int channel);

constexpr auto RECONNECT_FIRST_WAIT = std::chrono::seconds(2);
constexpr auto RECONNECT_LONGEST_WAIT = std::chrono::seconds(30);

class RadioSession {
public:
    using Prepare = std::function<void(MeshCoreTransport&)>;
    using LineCallback = std::function<void(const std::string&)>;
    // Pauses up to the given time; true when the session is to end (Ctrl-C, a stop).
    using Pause = std::function<bool(std::chrono::milliseconds)>;

    // `prepare` runs on every new transport before its start.
    RadioSession(MeshCoreOptions options, LineCallback on_receive, Prepare prepare = {});
    ~RadioSession();
    RadioSession(const RadioSession&) = delete;
    RadioSession& operator=(const RadioSession&) = delete;

    // The first connect; throws as MeshCoreTransport::start does.
    void start();
    // The first connect, or when the radio is not there yet (still off, not plugged in), says
    // so and leaves the connect to keep_up, as after a loss; texts wait for it meanwhile.
    void start_or_wait();
    // Queues the text; `sent_line` (unless empty) is printed when the radio acknowledged it,
    // and `failed_line` followed by the reason when it was refused, not answered or stopped.
    void send(const std::string& text, const std::string& sent_line,
              const std::string& failed_line);
    // The longest line the radio carries whole (the longest node name's while it is away).
    std::size_t max_line_bytes() const;
    // False from the loss of the link until the reconnect.
    bool up() const;
    // Until `pause` says to end: runs `tick` about once a second while the radio is up and
    // reconnects when it is lost.
    void keep_up(const Pause& pause, const std::function<void()>& tick = {});
    // Until Ctrl-C.
    void keep_up(InterruptWait& interrupt, const std::function<void()>& tick = {}) {
        keep_up([&interrupt](auto wait) { return interrupt.interrupted_within(wait); }, tick);
    }
    // Every text the radio has not acknowledged yet, oldest first.
    std::vector<std::string> unconfirmed() const;
    // Reports every text still unconfirmed and returns them, oldest first.
    std::vector<std::string> stop();

private:
    struct Text {
        std::string text;
        std::string sent_line;
        std::string failed_line;
    };

    std::unique_ptr<MeshCoreTransport> _open();
    void _hand_waiting();
    void _on_sent(std::uint64_t generation, const std::string& text, bool sent,
                  const std::string& why);
    void _on_lost(std::uint64_t generation, const std::string& reason);
    bool _reconnect(const Pause& pause);

    const MeshCoreOptions _options;
    const LineCallback _on_receive;
    const Prepare _prepare;
    mutable std::mutex _mutex;
    // Shared with a send under way, which a reconnect on another thread must not pull away.
    std::shared_ptr<MeshCoreTransport> _radio;
    std::uint64_t _generation = 0;
    bool _up = false;
    bool _lost = false;
    std::deque<Text> _waiting;    // not yet handed to the radio
    std::deque<Text> _in_flight;  // handed, not yet acknowledged
};

}  // namespace mesh_sync::tool
