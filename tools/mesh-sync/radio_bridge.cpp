#include <future>
#include <mutex>
#include <set>

#include "interrupt_wait.h"
#include "radio/meshcore_transport.h"
#include "radio_session.h"
#include "radio_tools.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "transports/fake_mesh.h"

namespace mesh_sync::tool {

namespace {

constexpr double BUS_POLL = 0.2;

// Lines the bridge wrote to the bus itself, so that reading them back does not send them to
// the radio again. Counted: a line the radio delivers twice is written, and skipped, twice.
class OwnWrites {
public:
    void add(const std::string& line) {
        std::lock_guard lock(_mutex);
        _lines.insert(line);
    }
    void forget(const std::string& line) {
        std::lock_guard lock(_mutex);
        if (const auto found = _lines.find(line); found != _lines.end()) _lines.erase(found);
    }
    // True (and forgotten) when the line is one of ours coming back.
    bool take(const std::string& line) {
        std::lock_guard lock(_mutex);
        const auto found = _lines.find(line);
        if (found == _lines.end()) return false;
        _lines.erase(found);
        return true;
    }

private:
    std::mutex _mutex;
    std::multiset<std::string> _lines;
};

}  // namespace

int _radiobridge(const std::string& port, int channel, const std::filesystem::path& bus_path) {
    InterruptWait interrupt;
    FakeMesh bus(bus_path, BUS_POLL);
    OwnWrites own;
    // Bus lines written while the radio connects wait in the file until it is up.
    std::promise<bool> radio_up;
    const std::shared_future<bool> connected = radio_up.get_future().share();

    RadioSession radio(radio_options(port, channel), [&](const std::string& text) {
        const std::string line(text_base::trim(text));
        if (line.empty()) return;
        own.add(line);  // before the write, so the reader can never see it first
        try {
            bus.send(line);
            print_line("  radio -> bus: " + line);
        } catch (const std::exception& error) {
            own.forget(line);
            print_line(std::string("  bridge loop error: ") + error.what());
        }
    });
    bus.on_receive = [&](const std::string& line) {
        if (!connected.get() || own.take(line)) return;
        const std::size_t budget = radio.max_line_bytes();
        if (line.size() > budget) {
            print_line("  bus -> radio: NOT SENT, " + std::to_string(line.size()) +
                       " bytes is more than the radio carries whole (" + std::to_string(budget) +
                       "): " + line);
            return;
        }
        // Printed when the radio acknowledged the line; kept in order while it is away.
        radio.send(line, "  bus -> radio: " + line, "  bus -> radio FAILED: " + line);
    };

    try {
        bus.start();  // creates the bus; lines already in it are not sent
    } catch (const std::exception& error) {
        print_line(std::string("BRIDGE CONNECT FAILED: ") + error.what());
        return 1;
    }
    print_line("Bridge connecting radio on " + port + " (channel " + std::to_string(channel) + ")");
    print_line("  bus: " + bus_path.string());
    try {
        radio.start();
    } catch (const std::exception& error) {
        radio_up.set_value(false);
        bus.stop();
        print_line(std::string("BRIDGE CONNECT FAILED: ") + error.what());
        return 1;
    }
    radio_up.set_value(true);
    print_line("Bridge up. App should use Bridge mode on the same bus.  Ctrl-C to stop.");

    radio.keep_up(interrupt);
    radio.stop();  // first: its receive path writes to the bus
    bus.stop();
    print_line("bridge stopped.");
    return 0;
}

}  // namespace mesh_sync::tool
