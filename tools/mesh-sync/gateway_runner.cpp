#include "gateway_runner.h"

#include <iostream>
#include <mutex>

#include "files/host_name.h"
#include "station_link.h"
#include "transports/gateway_transport.h"

namespace mesh_sync::tool {

namespace {

// How the gateway names itself to the relay, which never hands a station its own posts: two
// gateways of one event must differ, so the machine's name is in it.
std::string gateway_station() {
    const std::string host = file_base::host_name();
    return host.empty() ? "gateway" : "gateway-" + host;
}

// Lines that crossed since the last report: a burst within one tick of the main loop is one
// batch and one line of output.
class Crossings {
public:
    void count() {
        std::lock_guard lock(_mutex);
        ++_pending;
    }
    void report() {
        std::lock_guard lock(_mutex);
        if (_pending == 0) return;
        print_line("forwarded " + std::to_string(_pending) + (_pending == 1 ? " line" : " lines"));
        _pending = 0;
    }

private:
    std::mutex _mutex;
    int _pending = 0;
};

}  // namespace

int run_gateway(const Command& command, InterruptWait& interrupt) {
    const std::string station = gateway_station();
    const StationLink relay = make_link(command, Link::relay, station);
    const StationLink mesh = make_link(command, command.link, station);
    GatewayTransport gateway(relay.transport, mesh.transport);
    // Called once for each line the gateway lets cross, from either side.
    Crossings crossings;
    gateway.on_receive = [&crossings](const std::string&) { crossings.count(); };
    try {
        gateway.start();
    } catch (const std::exception& error) {
        std::cerr << "mesh-sync: the gateway did not start: " << error.what() << "\n";
        return 1;
    }
    print_line("gateway " + station + " between the mesh and " + command.relay_url);
    std::string trouble;
    while (!interrupt.interrupted_within(std::chrono::milliseconds(500))) {
        crossings.report();
        const std::string now = relay.trouble();
        if (now != trouble) print_line(now.empty() ? "relay reachable again" : "trouble: " + now);
        trouble = now;
    }
    gateway.stop();
    return 0;
}

}  // namespace mesh_sync::tool
