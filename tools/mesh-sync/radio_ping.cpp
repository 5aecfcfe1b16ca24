#include <chrono>

#include "interrupt_wait.h"
#include "radio/meshcore_transport.h"
#include "radio_tools.h"
#include "sync/mesh_event.h"

namespace mesh_sync::tool {

namespace {

constexpr auto PING_EVERY = std::chrono::seconds(5);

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
    MeshCoreTransport radio({.channel = channel, .port = port, .route_log_path = route_log});
    radio.on_receive = [](const std::string& line) { print_line("  <- RECV: " + line); };
    if (!route_log.empty()) {
        // On before the connect, so the capture opens with its log-start marker.
        radio.route_resume();
        print_line("Capturing the routing log to " + route_log);
    }
    try {
        radio.start();
    } catch (const std::exception& error) {
        print_line(std::string("CONNECT FAILED: ") + error.what());
        return 1;
    }

    if (listen_only) {
        print_line("Connected. LISTEN-ONLY (no pings). Ctrl-C to stop.");
        while (!interrupt.interrupted_within(std::chrono::seconds(1))) {
        }
    } else {
        print_line("Connected. Listening; sending a ping every 5s. Ctrl-C to stop.");
        for (std::int64_t count = 1;; ++count) {
            radio.send(
                serialize({"RADIOTEST", count, unix_seconds(), "0", "ping", "", "", "", false}));
            print_line("  -> SENT ping #" + std::to_string(count));
            if (interrupt.interrupted_within(PING_EVERY)) break;
        }
    }
    radio.stop();
    print_line("stopped.");
    return 0;
}

}  // namespace mesh_sync::tool
