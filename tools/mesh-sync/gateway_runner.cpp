/*
 * Runs one gateway until Ctrl-C. It builds a relay link and a mesh link, wraps the relay side in
 * RelayCatchUp, and joins both in a GatewayTransport. Transport threads only bump a counter under
 * a mutex or set an atomic flag. The main loop wakes at most every 500 ms and does all the
 * printing: batched crossing counts, one twin warning, one backlog summary, and changes in relay
 * trouble.
 */
#include "gateway_runner.h"

#include <atomic>
#include <iostream>
#include <mutex>

#include "gateway_identity.h"
#include "relay_catch_up.h"
#include "station_link.h"
#include "transports/gateway_transport.h"
#include "trouble_report.h"

namespace mesh_sync::tool {

namespace {

// Lines that crossed since the last report: a burst within one tick of the main loop is one
// batch and one line of output.
class Crossings {
public:
    // Called on transport threads through on_receive, while report runs on the main loop; the
    // mutex keeps the two from racing on _pending.
    void count() {
        std::lock_guard lock(_mutex);
        ++_pending;
    }
    void report() {
        std::lock_guard lock(_mutex);
        // An idle tick prints nothing. Three count calls before one report print "forwarded 3
        // lines" and reset the counter to 0.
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
    const GatewayIdentity identity = gateway_identity(command);
    if (!identity.note.empty()) print_line(identity.note);
    const std::string& station = identity.name;
    // The relay link posts under run_poster's name, and the mesh link under the plain station
    // name. The twin check below looks for any other poster that starts with the station name and
    // "~".
    const std::string poster = run_poster(station);
    const StationLink relay = make_link(command, Link::relay, poster);
    const StationLink mesh = make_link(command, command.link, station);
    // The relay transport is taken as a CellTransport for its on_poster hook, and RelayCatchUp
    // wraps it to report caught_up and skipped.
    const auto cell = std::dynamic_pointer_cast<CellTransport>(relay.transport);
    const auto relay_leg = std::make_shared<RelayCatchUp>(cell);
    // Posts of an earlier run come with the backlog; one under our name after it is a twin's.
    std::atomic<bool> twin{false};
    cell->on_poster = [&](const std::string& from) {
        // Before catch-up, posts under this name may be this gateway's own earlier runs, so they
        // are ignored. Our own current poster is never counted as a twin.
        if (relay_leg->caught_up() && from != poster && from.starts_with(station + "~"))
            twin = true;
    };
    GatewayTransport gateway(relay_leg, mesh.transport);
    // Called once for each line the gateway lets cross, from either side.
    Crossings crossings;
    gateway.on_receive = [&crossings](const std::string&) { crossings.count(); };
    // A start failure ends the run with 1 before the loop or any banner.
    try {
        gateway.start();
    } catch (const std::exception& error) {
        std::cerr << "mesh-sync: the gateway did not start: " << error.what() << "\n";
        return 1;
    }
    print_line("gateway " + station + " between the mesh and " + command.relay_url);
    TroubleReport trouble("relay working again");
    bool caught_up = false;
    bool warned = false;
    while (!interrupt.interrupted_within(std::chrono::milliseconds(500))) {
        crossings.report();
        // twin stays true once set, so warned keeps the warning to a single print.
        if (twin && !warned) {
            warned = true;
            print_line("warning: another station is using the ID " + station +
                       "; the relay passes nothing between the two: give each gateway its own "
                       "--name");
        }
        // The summary prints once, on the first tick after RelayCatchUp reports caught up.
        if (!caught_up && relay_leg->caught_up()) {
            caught_up = true;
            print_line("relay backlog read; " + std::to_string(relay_leg->skipped()) +
                       " lines older than " +
                       std::to_string(std::chrono::minutes(CATCH_UP_LOOKBACK).count()) +
                       " minutes left off the mesh");
        }
        // update returns a line only when there is something to print, such as the recovery text
        // given to the constructor.
        if (const std::string line = trouble.update(relay.trouble()); !line.empty())
            print_line(line);
    }
    gateway.stop();
    return 0;
}

}  // namespace mesh_sync::tool
