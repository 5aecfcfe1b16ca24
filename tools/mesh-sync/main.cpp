// mesh-sync: the sync library's own command-line tool.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line.h"
#include "coverage_tool.h"
#include "files/arguments.h"
#include "files/utf8_path.h"
#include "gateway_runner.h"
#include "interrupt_wait.h"
#include "radio_tools.h"
#include "selftest.h"
#include "sim_mode.h"
#include "station_link.h"
#include "station_pages_setup.h"
#include "station_runner.h"

namespace {

// Puts the bus file next to the executable, found through /proc/self/exe. If that link cannot be
// read, the file goes in the current directory, e.g. /opt/tool/mesh-sync gives
// /opt/tool/mesh_bus.log.
std::filesystem::path default_bus_path() {
    std::error_code error;
    const auto tool = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::current_path() : tool.parent_path()) / "mesh_bus.log";
}

// Reads and checks the roster and the optional course, then builds the StationSetup and runs the
// station. Any unreadable or invalid input prints one error and returns 1 before a link is made.
int station(const mesh_sync::tool::Command& command) {
    using namespace mesh_sync::tool;
    std::ifstream file(file_base::utf8_path(command.roster), std::ios::binary);
    if (!file) {
        std::cerr << "mesh-sync: cannot read the roster " << command.roster << "\n";
        return 1;
    }
    // Reads the whole roster file as raw bytes; read_roster does all the parsing.
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    auto roster = read_roster(text);
    // A parse failure carries the failing line number and a reason, printed together.
    if (const auto* error = std::get_if<RosterError>(&roster)) {
        std::cerr << "mesh-sync: roster " << command.roster << ", line " << error->line << ": "
                  << error->why << "\n";
        return 1;
    }
    if (const auto& note = std::get<Roster>(roster).note; !note.empty()) {
        std::cout << "roster " << command.roster << ": " << note << std::endl;
    }
    InterruptWait interrupt;  // before any transport thread starts
    // Only a relay link posts under run_poster's name; other links use the plain station name.
    const StationLink link =
        make_link(command, command.link,
                  command.link == Link::relay ? run_poster(command.station) : command.station);
    StationSetup setup{.station = command.station,
                       .tent = command.tent,
                       .trouble = link.trouble,
                       .unconfirmed = link.unconfirmed,
                       .send_v1 = command.send_v1};
    if (!command.state_path.empty()) setup.state_path = file_base::utf8_path(command.state_path);
    setup.pages = pages_setup(command);
    if (!command.course.empty()) {
        std::ifstream course_file(file_base::utf8_path(command.course), std::ios::binary);
        const std::string course_text{std::istreambuf_iterator<char>(course_file),
                                      std::istreambuf_iterator<char>()};
        auto course = race::parse_course(course_text);
        // parse_course runs even on a failed read, but the message then says "cannot be read"
        // rather than showing a parse error.
        if (!course_file || std::holds_alternative<std::string>(course)) {
            std::cerr << "mesh-sync: course " << command.course << ": "
                      << (course_file ? std::get<std::string>(course) : "cannot be read") << "\n";
            return 1;
        }
        setup.pages.race.course = std::move(std::get<race::Course>(course));
        // Observe mode skips the tent check, and a tent missing from the course only warns.
        if (!command.observe && !setup.pages.race.course->index_of(command.tent)) {
            std::cout << "warning: tent " << command.tent << " is not on the course "
                      << command.course << std::endl;
        }
    }
    if (!command.margin.empty()) setup.pages.race.margin = *parse_margin(command.margin);
    // An entry confirmed on the page must survive the station: the page keeps state by default.
    if (setup.pages.web && !setup.state_path) setup.state_path = default_state_path(command);
    // The roster is moved into run_station, which returns the process exit code.
    return run_station(setup, std::move(std::get<Roster>(roster)), *link.transport, interrupt);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mesh_sync::tool;
    // The vector owns the UTF-8 strings, so the string_views handed to parse_command_line stay
    // valid.
    const std::vector<std::string> arguments = file_base::utf8_arguments(argc, argv);
    const Command command =
        parse_command_line(std::vector<std::string_view>(arguments.begin(), arguments.end()));
    switch (command.mode) {
        case Mode::selftest:
            return _selftest();
        case Mode::sim:
            // Without a given bus path, the default is the file next to the executable.
            return _sim(command.bus_path.empty() ? default_bus_path()
                                                 : file_base::utf8_path(command.bus_path),
                        argc, argv);
        case Mode::radio:
            return _radiotest(command.port, command.channel, command.listen_only,
                              command.route_log);
        case Mode::bridge:
            return _radiobridge(command.port, command.channel, command.bus_path);
        case Mode::coverage:
            return coverage_command(command);
        case Mode::station:
            return station(command);
        case Mode::gateway: {
            // Created before run_gateway starts any transport thread, as the InterruptWait
            // constructor requires.
            InterruptWait interrupt;
            return run_gateway(command, interrupt);
        }
        case Mode::help:
            std::cout << usage_text();
            return 0;
        // Any other mode exits with 2. With no error text the full usage goes to stdout; otherwise
        // one line goes to stderr.
        default:
            // A mistake gets one line and a hint; the whole usage would scroll it away.
            if (command.error.empty()) {
                std::cout << usage_text();
            } else {
                std::cerr << "mesh-sync: " << command.error
                          << " (mesh-sync --help lists the options)\n";
            }
            return 2;
    }
}
