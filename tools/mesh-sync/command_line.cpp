#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace mesh_sync::tool {

namespace {

bool starts_with_listen(std::string_view text) {
    constexpr std::string_view listen = "listen";
    return text.size() >= listen.size() &&
           std::equal(listen.begin(), listen.end(), text.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

// A channel slot is a whole number; anything else is reported, never guessed at.
bool read_channel(std::string_view text, Command& command) {
    int channel = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), channel);
    if (error != std::errc{} || end != text.data() + text.size() || channel < 0) {
        command = Command{};
        command.error = "CHANNEL must be a whole number (a channel slot such as 0 or 1), not '" +
                        std::string(text) + "'";
        return false;
    }
    command.channel = channel;
    return true;
}

Command failed(std::string error) {
    Command command;
    command.error = std::move(error);
    return command;
}

std::vector<std::string> split_tents(std::string_view list) {
    std::vector<std::string> tents;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        tents.emplace_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return tents;
}

// "--coverage LOGFILE [--source LABEL] [--tents A,B,...] [--station ID]"
Command parse_coverage(const std::vector<std::string_view>& args) {
    Command command;
    command.mode = Mode::coverage;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--source" && has_value) {
            command.source = std::string(args[++i]);
        } else if (arg == "--tents" && has_value) {
            command.tents = split_tents(args[++i]);
        } else if (arg == "--station" && has_value) {
            command.station = args[++i];
        } else if (!arg.starts_with("--") && command.log_path.empty()) {
            command.log_path = arg;
        } else {
            return failed("--coverage does not understand '" + std::string(arg) + "'");
        }
    }
    if (command.log_path.empty()) return failed("--coverage needs the routing log to read");
    return command;
}

}  // namespace

Command parse_command_line(const std::vector<std::string_view>& all_args) {
    Command command;
    if (all_args.empty()) return command;
    if (all_args[0] == "--coverage") return parse_coverage(all_args);
    // "--route-log FILE" may stand anywhere after "--radio".
    std::vector<std::string_view> args;
    for (std::size_t i = 0; i < all_args.size(); ++i) {
        if (all_args[0] == "--radio" && all_args[i] == "--route-log") {
            if (i + 1 >= all_args.size()) return failed("--route-log needs a file to write");
            command.route_log = all_args[++i];
        } else {
            args.push_back(all_args[i]);
        }
    }
    const std::string_view mode = args[0];
    const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string_view{}; };

    if (mode == "--help" || mode == "-h") {
        command.mode = Mode::help;
    } else if (mode == "--selftest") {
        command.mode = Mode::selftest;
    } else if (mode == "--sim") {
        command.mode = Mode::sim;
        command.bus_path = arg(1);
    } else if (mode == "--radio" && args.size() >= 2) {
        command.port = args[1];
        if (args.size() >= 3 && !read_channel(args[2], command)) return command;
        command.listen_only = starts_with_listen(arg(3));
        command.mode = Mode::radio;
    } else if (mode == "--bridge" && args.size() >= 4) {
        command.port = args[1];
        if (!read_channel(args[2], command)) return command;
        command.bus_path = args[3];
        command.mode = Mode::bridge;
    }
    return command;
}

std::string usage_text() {
    return "mesh-sync: the race check-in sync library's own tool. The library holds the\n"
           "check-in wire format (\"v1|...\" lines, with heartbeat and chat lines), the merge\n"
           "engine that makes every station converge, and the transports that carry the\n"
           "lines: bus file, UDP broadcast, MeshCore radio, MeshChat and the HTTPS relay.\n"
           "\n"
           "Usage:\n"
           "  mesh-sync --selftest                      check the codec, merge, node and "
           "heartbeat\n"
           "  mesh-sync --sim [BUSFILE]                 two stations syncing through a bus file\n"
           "                                            (default: mesh_bus.log next to the tool)\n"
           "  mesh-sync --radio PORT [CHANNEL] [listen] ping a MeshCore radio on a serial port\n"
           "                                            every 5 s, or only listen; PORT may be\n"
           "                                            ble:NAME (ble: the first radio found)\n"
           "                                            or tcp:HOST:PORT; a lost radio is\n"
           "                                            reconnected until Ctrl-C\n"
           "            [--route-log FILE]              and capture its routing log until Ctrl-C\n"
           "  mesh-sync --bridge PORT CHANNEL BUSFILE   copy lines between the radio and a bus\n"
           "                                            file, for an app in bus-file mode\n"
           "  mesh-sync --coverage LOGFILE              where the mesh reaches, from a routing "
           "log:\n"
           "            [--source LABEL]                hops, paths, signal, per-tent reach and\n"
           "            [--tents A,B,...]               the sends that never echoed back\n"
           "            [--station ID]\n"
           "  mesh-sync --help                          this text\n"
           "\n"
           "Start with:  mesh-sync --selftest    then:  mesh-sync --sim\n";
}

}  // namespace mesh_sync::tool
