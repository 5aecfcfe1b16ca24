/*
 * Tests the radio. It connects a RadioSession and prints each received line, and unless
 * listen-only it sends a numbered ping about every five seconds from keep_up's tick until Ctrl-C.
 * When a route log is given, the prepare hook turns capture on before each connect, and the
 * options carry the log path.
 */
#include <chrono>
#include <utility>

#include "interrupt_wait.h"
#include "radio/meshcore_transport.h"
#include "radio_session.h"
#include "radio_tools.h"
#include "sync/mesh_event.h"

namespace mesh_sync::tool {

namespace {

constexpr auto PING_EVERY = std::chrono::seconds(5);

// Wall-clock seconds since the Unix epoch, carried in each ping.
std::int64_t unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int _radiotest(const std::string& port, int channel, bool listen_only,
               const std::string& route_log) {
    InterruptWait interrupt;
    print_line("Connecting to radio on " + port + " (channel " + std::to_string(channel) + ")" +
               (listen_only ? " [listen-only]" : "") + " ...");
    MeshCoreOptions options = radio_options(port, channel);
    options.route_log_path = route_log;
    RadioSession radio(
        std::move(options), [](const std::string& line) { print_line("  <- RECV: " + line); },
        [&route_log](MeshCoreTransport& transport) {
            // On before the connect, so the capture opens with its log-start marker.
            if (!route_log.empty()) transport.route_resume();
        });
    if (!route_log.empty()) print_line("Capturing the routing log to " + route_log);
    try {
        // A failed first connect ends the test with 1; no reconnect is tried.
        radio.start();
    } catch (const std::exception& error) {
        print_line(std::string("CONNECT FAILED: ") + error.what());
        return 1;
    }

    if (listen_only) {
        print_line("Connected. LISTEN-ONLY (no pings). Ctrl-C to stop.");
        radio.keep_up(interrupt);
    } else {
        print_line("Connected. Listening; sending a ping every 5s. Ctrl-C to stop.");
        std::int64_t count = 0;
        // next starts at now, so the first tick sends ping #1 at once.
        auto next = std::chrono::steady_clock::now();
        // "SENT" once the radio acknowledged the ping, not when it was queued.
        radio.keep_up(interrupt, [&] {
            // Ticks come about once a second, and only while the link is up. Because next advances
            // by PING_EVERY from its own value, after a 30 s outage it lags by about 30 s. It then
            // closes by about 4 s a tick, giving one ping a second for several ticks.
            if (std::chrono::steady_clock::now() < next) return;
            next += PING_EVERY;
            ++count;
            const std::string number = std::to_string(count);
            radio.send(
                serialize({"RADIOTEST", count, unix_seconds(), "0", "ping", "", "", "", false}),
                "  -> SENT ping #" + number, "  -> NOT SENT ping #" + number);
        });
    }
    // Pings the radio never acknowledged are printed as NOT SENT with a stopped note.
    radio.stop();
    print_line("stopped.");
    return 0;
}

}  // namespace mesh_sync::tool
