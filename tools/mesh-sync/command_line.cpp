/*
 * Turns the argument list into one Command. parse_command_line picks the mode from the first
 * argument, or from "--station" anywhere, and hands the list to parse_coverage, parse_gateway or
 * parse_station; otherwise it reads the positional modes itself. Station and gateway share
 * read_link for transport options, which records a conflict or a missing value in command.error
 * instead of returning. Their loops stop on that error, and failed reports it as a fresh Command
 * that holds only the message. Rules that span several options, such as relay_problem and
 * page_problem, run after the whole list is read.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "listen_address.h"
#include "text/strings.h"

namespace mesh_sync::tool {

// "MINUTES[,PERCENT]": the least margin before a runner is overdue, and the share of the leg's
// predicted time when that is more.
std::optional<race::Margin> parse_margin(std::string_view text) {
    // Whole text as a non-negative int: "", "-5" and "1.5" all fail.
    const auto number = [](std::string_view digits) -> std::optional<int> {
        int value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return {};
        return value;
    };
    // Without a comma, find gives npos and substr(0, npos) takes the whole text, so "15" is read
    // as 15 minutes and share keeps its default.
    const std::size_t comma = text.find(',');
    const auto minutes = number(text.substr(0, comma));
    if (!minutes) return std::nullopt;
    race::Margin margin;
    // Minutes are stored as seconds and the percent as a fraction: "20,30" gives least 1200 and
    // share 0.3. A comma with nothing after it, as in "20,", fails.
    margin.least = *minutes * 60;
    if (comma != std::string_view::npos) {
        const auto percent = number(text.substr(comma + 1));
        if (!percent) return std::nullopt;
        margin.share = *percent / 100.0;
    }
    return margin;
}

namespace {

// Case-insensitive prefix test: "listen", "LISTEN" and "listening" all match. Only the argument is
// lowered, because the literal is already lower case.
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
    // "", "-1" and "2a" are refused. The whole command is then reset, so fields read so far are
    // dropped, the mode is usage and only the error remains.
    if (error != std::errc{} || end != text.data() + text.size() || channel < 0) {
        command = Command{};
        command.error = "CHANNEL must be a whole number (a channel slot such as 0 or 1), not '" +
                        std::string(text) + "'";
        return false;
    }
    command.channel = channel;
    return true;
}

// A Command with nothing but the error and the usage mode, so a half-read command is never
// returned.
Command failed(std::string error) {
    Command command;
    command.error = std::move(error);
    return command;
}

std::vector<std::string> split_tents(std::string_view list) {
    std::vector<std::string> tents;
    // A missing comma counts as one at the end. Running while start <= size keeps a final empty
    // piece: "a,,b" gives "a", "", "b", "a," gives "a" and "", and "" gives one empty name.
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
    // Starts at 1 to skip "--coverage". A value option given last, with no value after it, falls
    // to the error branch, and so does a second positional argument.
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

// The value after args[i], moving i onto it; nullopt when there is none.
std::optional<std::string_view> value_after(const std::vector<std::string_view>& args,
                                            std::size_t& i) {
    // An argument starting with "--" is taken as the next option, not a value, so "--pin --web"
    // reports a missing value, and a value that itself starts with "--" cannot be given.
    if (i + 1 >= args.size() || args[i + 1].starts_with("--")) return std::nullopt;
    return args[++i];
}

// Reads one transport option at args[i] into `command`; false when args[i] is none.
// Sets command.error for a transport option given wrong.
bool read_link(const std::vector<std::string_view>& args, std::size_t& i, Command& command) {
    const std::string_view arg = args[i];
    // Choosing a second, different transport sets the error but still switches the link; the same
    // transport given twice is allowed. --broadcast, --relay, --agency and --event choose nothing,
    // so --relay alone leaves the link none for the caller to settle.
    const auto choose = [&](Link link) {
        if (command.link != Link::none && command.link != link) {
            command.error = "give one transport only";
        }
        command.link = link;
    };
    // A missing value records the error and leaves i where it is; the caller's loop sees the error
    // and stops.
    const auto need = [&](std::string& into, std::string_view what) {
        if (const auto value = value_after(args, i)) {
            into = *value;
        } else {
            command.error = std::string(arg) + " needs " + std::string(what);
        }
    };
    if (arg == "--bus") {
        choose(Link::bus);
        need(command.bus_path, "the bus file");
    } else if (arg == "--udp") {
        choose(Link::udp);
        need(command.udp_port, "a port");
    } else if (arg == "--broadcast") {
        need(command.broadcast, "an address");
    } else if (arg == "--radio") {
        choose(Link::radio);
        need(command.port, "a serial port");
        // A channel may follow the port, as in "--radio /dev/ttyUSB0 1", but only when the port
        // was read and the next argument is not an option. A bad channel resets the command
        // through read_channel, keeping only its error.
        if (command.error.empty() && i + 1 < args.size() && !args[i + 1].starts_with("--")) {
            read_channel(args[++i], command);
        }
    } else if (arg == "--relay") {
        need(command.relay_url, "the relay's URL");
    } else if (arg == "--agency") {
        need(command.agency, "a name");
    } else if (arg == "--event") {
        need(command.event, "a name");
    } else if (arg == "--meshchat") {
        choose(Link::meshchat);
        need(command.meshchat_url, "MeshChat's URL");
    } else {
        return false;
    }
    return true;
}

// The relay's three options come together or not at all.
std::string relay_problem(const Command& command) {
    // Empty text means no problem: all three options given, or none of them.
    const bool any =
        !command.relay_url.empty() || !command.agency.empty() || !command.event.empty();
    const bool all =
        !command.relay_url.empty() && !command.agency.empty() && !command.event.empty();
    if (any && !all) return "the relay needs --relay URL, --agency NAME and --event NAME";
    return {};
}

// The page and the board: addresses that can be listened on, and a PIN wherever either is
// open to more than this machine.
std::string page_problem(const Command& command) {
    // Each address, when given, must parse as a listen address. This check runs first because
    // open_beyond below dereferences the parsed result.
    for (const auto& [option, text] :
         {std::pair("--web", &command.web), {"--board", &command.board}}) {
        if (!text->empty() && !checkin::parse_listen_address(*text)) {
            return std::string(option) + " needs [HOST:]PORT, such as 8080 or 0.0.0.0:8080";
        }
    }
    const auto open_beyond = [](const std::string& text) {
        // An address counts as open beyond this machine when its host is not loopback.
        return !text.empty() && !checkin::is_loopback(checkin::parse_listen_address(text)->host);
    };
    if (command.pin.empty() && open_beyond(command.web)) {
        return "a page open beyond this machine needs --pin";
    }
    if (command.pin.empty() && open_beyond(command.board)) {
        return "a board open beyond this machine needs --pin";
    }
    return {};
}

// "--station ID --roster FILE [--tent NAME] [--state FILE] [--v1] [--web [HOST:]PORT]
// [--board [HOST:]PORT [--pin PIN]] TRANSPORT"
Command parse_station(const std::vector<std::string_view>& args) {
    Command command;
    // Starts at 0, unlike coverage and gateway, because --station may stand anywhere. The loop
    // also stops as soon as read_link records an error.
    for (std::size_t i = 0; i < args.size() && command.error.empty(); ++i) {
        const std::string_view arg = args[i];
        // Every value option stores a string, and a repeated one keeps its last value; --margin is
        // only checked after the loop.
        std::string* into = arg == "--station"  ? &command.station
                            : arg == "--roster" ? &command.roster
                            : arg == "--tent"   ? &command.tent
                            : arg == "--state"  ? &command.state_path
                            : arg == "--web"    ? &command.web
                            : arg == "--board"  ? &command.board
                            : arg == "--pin"    ? &command.pin
                            : arg == "--course" ? &command.course
                            : arg == "--margin" ? &command.margin
                                                : nullptr;
        if (into != nullptr) {
            const auto value = value_after(args, i);
            if (!value) return failed(std::string(arg) + " needs a value");
            *into = *value;
        } else if (arg == "--v1") {
            command.send_v1 = true;
        } else if (arg == "--observe") {
            command.observe = true;
        } else if (!read_link(args, i, command)) {
            return failed("--station does not understand '" + std::string(arg) + "'");
        }
    }
    // Errors that read_link left in the command surface here as a Command that holds only the
    // error.
    if (!command.error.empty()) return failed(command.error);
    // --relay with no other transport makes the relay the transport. With another one the next
    // check refuses the pair, so "--bus f --relay u" fails.
    if (command.link == Link::none && !command.relay_url.empty()) command.link = Link::relay;
    if (command.link != Link::relay && !command.relay_url.empty()) {
        return failed("give one transport only");
    }
    if (auto problem = relay_problem(command); !problem.empty()) return failed(problem);
    // An id of nothing but spaces counts as none.
    if (text_base::trim(command.station).empty()) return failed("--station needs an id");
    if (command.roster.empty()) return failed("a station needs --roster FILE");
    if (command.link == Link::none) {
        return failed("a station needs a transport: --bus, --udp, --radio, --relay or --meshchat");
    }
    if (auto problem = page_problem(command); !problem.empty()) return failed(problem);
    // The margin stays in command.margin as typed; here it is only checked to parse.
    if (!command.margin.empty() && !parse_margin(command.margin)) {
        return failed("--margin needs MINUTES[,PERCENT], such as 15 or 20,30");
    }
    // An observer has no tent of its own and needs the course to know who is expected.
    if (command.observe && !command.tent.empty()) return failed("--observe takes no --tent");
    if (command.observe && command.course.empty()) return failed("--observe needs --course FILE");
    // A checking-in station without --tent uses its id as its tent name.
    if (command.tent.empty() && !command.observe) command.tent = command.station;
    command.mode = Mode::station;
    return command;
}

// "--gateway MESH --relay URL --agency NAME --event NAME [--name ID]"
Command parse_gateway(const std::vector<std::string_view>& args) {
    Command command;
    // Starts at 1, past "--gateway". The name is stored trimmed, and a name of only spaces is
    // refused.
    for (std::size_t i = 1; i < args.size() && command.error.empty(); ++i) {
        if (args[i] == "--name") {
            const auto value = value_after(args, i);
            if (!value || text_base::trim(*value).empty()) return failed("--name needs a name");
            command.name = text_base::trim(*value);
        } else if (!read_link(args, i, command)) {
            return failed("--gateway does not understand '" + std::string(args[i]) + "'");
        }
    }
    if (!command.error.empty()) return failed(command.error);
    // Only bus, UDP or radio can be the mesh side, so --meshchat, or no transport at all, fails.
    // --relay is read separately as the other side, so link stays the mesh one.
    if (command.link != Link::bus && command.link != Link::udp && command.link != Link::radio) {
        return failed("a gateway needs its mesh side: --radio, --bus or --udp");
    }
    if (command.relay_url.empty()) return failed("a gateway needs --relay URL");
    if (auto problem = relay_problem(command); !problem.empty()) return failed(problem);
    command.mode = Mode::gateway;
    return command;
}

}  // namespace

// An empty list gives the usage mode with no error. --coverage and --gateway count only as the
// first argument, while --station anywhere picks a station, so "--bus f --station a ..." is read
// as a station.
Command parse_command_line(const std::vector<std::string_view>& all_args) {
    Command command;
    if (all_args.empty()) return command;
    if (all_args[0] == "--coverage") return parse_coverage(all_args);
    if (all_args[0] == "--gateway") return parse_gateway(all_args);
    if (std::find(all_args.begin(), all_args.end(), "--station") != all_args.end()) {
        return parse_station(all_args);
    }
    // "--route-log FILE" may stand anywhere after "--radio".
    std::vector<std::string_view> args;
    // --route-log is taken out, with its file, only when the first argument is --radio; in any
    // other mode it stays an ordinary argument for the branches below. The first argument is never
    // removed, so args is not empty when read below.
    for (std::size_t i = 0; i < all_args.size(); ++i) {
        if (all_args[0] == "--radio" && all_args[i] == "--route-log") {
            if (i + 1 >= all_args.size()) return failed("--route-log needs a file to write");
            command.route_log = all_args[++i];
        } else {
            args.push_back(all_args[i]);
        }
    }
    const std::string_view mode = args[0];
    // Missing positions read as empty text, so "--sim" alone leaves bus_path empty (the default),
    // and "--radio P 0" with no fourth argument is not listen-only.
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
        // The channel is optional for --radio, but a bad one is an error; read_channel has already
        // reset the command, so the error comes back with the usage mode.
        if (args.size() >= 3 && !read_channel(args[2], command)) return command;
        // Only the argument after the channel is checked for "listen"; anything after it is
        // ignored.
        command.listen_only = starts_with_listen(arg(3));
        command.mode = Mode::radio;
    } else if (mode == "--bridge" && args.size() >= 4) {
        command.port = args[1];
        // A bridge always needs its channel, since the branch is only taken with at least four
        // arguments.
        if (!read_channel(args[2], command)) return command;
        command.bus_path = args[3];
        command.mode = Mode::bridge;
    } else if (mode == "--radio") {
        command.error = "--radio needs the radio's PORT";
    } else if (mode == "--bridge") {
        command.error = "--bridge needs PORT CHANNEL BUSFILE";
    } else {
        command.error = "unknown option '" + std::string(mode) + "'";
    }
    return command;
}

// What the Windows build leaves out: the pieces that need Qt or libcurl.
#if defined(_WIN32)
constexpr std::string_view PLATFORM_NOTE =
    "\nThis Windows build has no --sim window, no ble: radios, and no --relay or --meshchat\n"
    "transport (so no --gateway): use --bus, --udp, or a radio on tcp:HOST:PORT or a COM\n"
    "port (COM5 or \\\\.\\COM10).\n";
#else
// Empty outside Windows, so usage_text adds nothing after its last line.
constexpr std::string_view PLATFORM_NOTE = "";
#endif

// One string: the help text followed by the platform note.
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
           "  mesh-sync --station ID --roster FILE      a check-in station: bibs and commands on\n"
           "            [--tent NAME] [--state FILE]    standard input, changes from the mesh on\n"
           "            [--v1] TRANSPORT                standard output (see \"Station "
           "commands\");\n"
           "            [--web [HOST:]PORT]             --web serves the station's page (host\n"
           "            [--board [HOST:]PORT]           127.0.0.1 unless given), --board a\n"
           "            [--pin PIN]                     read-only board for crews (a PIN when\n"
           "                                            open beyond this machine)\n"
           "            [--observe]                     checks nobody in: headquarters' view of\n"
           "                                            the whole race (needs --course)\n"
           "            [--course FILE]                 the course (Tent,Km in course order): the\n"
           "            [--margin MIN[,PERCENT]]        page shows who is expected, overdue (past\n"
           "                                            the prediction by the larger of MIN,\n"
           "                                            default 15, and PERCENT, default 25, of\n"
           "                                            the leg) and still to come\n"
           "                                            --v1 also speaks to stations of the\n"
           "                                            first version\n"
           "  mesh-sync --gateway MESH --relay URL      carry lines between a mesh and the relay\n"
           "            --agency NAME --event NAME      until Ctrl-C; MESH is --radio, --bus or\n"
           "            [--name ID]                     --udp as below; ID (default: the host\n"
           "                                            name and a random suffix, kept) must\n"
           "                                            differ between the event's gateways\n"
           "  mesh-sync --help                          this text\n"
           "\n"
           "TRANSPORT is one of:\n"
           "  --bus FILE                                a bus file shared by the stations\n"
           "  --udp PORT [--broadcast ADDRESS]          UDP broadcast on the local network\n"
           "                                            (default 255.255.255.255)\n"
           "  --radio PORT [CHANNEL]                    a MeshCore radio, PORT as for --radio\n"
           "                                            above; a lost radio is reported and\n"
           "                                            reconnected, its lines kept for it\n"
           "  --relay URL --agency NAME --event NAME    the relay server, over any internet link;\n"
           "                                            the event's token is derived from the\n"
           "                                            two names\n"
           "  --meshchat URL                            MeshChat on an AREDN node\n"
           "\n"
           "Station commands, one per line: BIB (several on a line check several runners\n"
           "in), in BIB..., out BIB..., comment BIB TEXT, comment BIB - (clears it),\n"
           "show BIB, history BIB, dump, resend, heartbeat, chat TEXT, help, quit. A bib\n"
           "typed with leading zeros (0101) finds the roster's 101 when no other bib could\n"
           "be meant.\n"
           "\n"
           "Start with:  mesh-sync --selftest    then:  mesh-sync --sim\n" +
           std::string(PLATFORM_NOTE);
}

}  // namespace mesh_sync::tool
