/*
 * Turns the argument list into a CommandLine: radio settings go into Options, and mesh settings
 * and control lines go into the CommandLine itself. Each value is checked as it is read, and every
 * problem throws std::invalid_argument with a sentence for the user. The --exec lines come first,
 * then the script file's lines, and all of them are parsed up front, so a bad line stops the
 * program before anything runs. help_text builds the usage text around FAULT_HELP.
 */
#include "command_line.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

#include "control.h"
#include "meshcore/hex.h"

namespace fake_radio {

namespace {

// The whole text must be one decimal int within [low, high]. For example, number("--loss", "101",
// 0, 100) throws "--loss takes a number from 0 to 100, not '101'", and "12a" or "" fail the same
// way.
int number(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw std::invalid_argument(option + " takes a number from " + std::to_string(low) +
                                    " to " + std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

// "SLOT:NAME[:SECRET]"; without a secret it is derived from the name as for #hashtag channels.
std::pair<std::size_t, Channel> parse_channel(const std::string& text) {
    // For example, "3:Ops" gives slot 3, name "Ops" and a secret from hashtag_secret("Ops").
    // "3:Ops:HEX" copies the decoded bytes instead. The second colon ends the name, so a name
    // cannot contain ':'.
    std::size_t first = text.find(':');
    if (first == std::string::npos) {
        throw std::invalid_argument("--channel takes SLOT:NAME[:SECRET], not '" + text + "'");
    }
    // The slot is limited to 0 through SLOTS - 1 here, so storing the channel later cannot fail on
    // range.
    auto slot = static_cast<std::size_t>(
        number("--channel", text.substr(0, first), 0, static_cast<int>(ChannelTable::SLOTS) - 1));
    std::size_t second = text.find(':', first + 1);
    Channel channel;
    channel.name = text.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (channel.name.empty()) throw std::invalid_argument("--channel needs a name: '" + text + "'");
    if (second == std::string::npos) {
        channel.secret = meshcore::hashtag_secret(channel.name);
    } else {
        auto secret = meshcore::from_hex(text.substr(second + 1));
        // The decoded secret must have exactly as many bytes as the secret type holds; a shorter
        // or longer one is refused.
        if (!secret || secret->size() != channel.secret.size()) {
            throw std::invalid_argument("a channel secret is 32 hex digits (16 bytes): '" + text +
                                        "'");
        }
        std::copy(secret->begin(), secret->end(), channel.secret.begin());
    }
    return {slot, channel};
}

// Every line is kept, blank ones and # comments included, because parse_control_line yields no
// command for those. getline removes only '\n', and the control parser's trim removes a trailing
// '\r'.
std::vector<std::string> read_script(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::invalid_argument("cannot read the script file " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    Options& options = line.options;
    std::vector<std::string> script_lines;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // The lambda advances i past the value, so the loop does not read the value as an option.
        // A missing value throws an error that names the option.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(option + " needs a value");
            return args[++i];
        };
        if (option == "--help" || option == "-h") {
            line.help = true;
        } else if (option == "--verbose" || option == "-v") {
            options.verbose = true;
        } else if (option == "--tcp") {
            options.tcp_port = static_cast<std::uint16_t>(number(option, value(), 0, 65535));
        } else if (option == "--serial") {
            options.serial_path = value();
        } else if (option == "--name") {
            options.radio.name = value();
        } else if (option == "--channel") {
            options.channels.push_back(parse_channel(value()));
        } else if (option == "--path-hash-size") {
            // The range 1 to 3 makes the narrowing cast exact.
            options.radio.path_hash_size = static_cast<std::uint8_t>(number(option, value(), 1, 3));
        } else if (option == "--battery") {
            options.radio.battery_mv =
                static_cast<std::uint16_t>(number(option, value(), 0, 65535));
        } else if (option == "--mesh") {
            line.mesh_file = value();
        } else if (option == "--loss") {
            line.loss_percent = number(option, value(), 0, 100);
        } else if (option == "--route") {
            // parse_route returns an empty optional for a bad spec. The message uses args[i],
            // which after value() is the spec itself.
            auto route = parse_route(value());
            if (!route)
                throw std::invalid_argument(
                    "--route takes direct|ID[,ID...]:SNR:RSSI[:DELAY_MS], not '" + args[i] + "'");
            line.routes.push_back(*route);
        } else if (option == "--fault") {
            // apply_fault changes options.faults at once and returns an error text when the spec
            // is rejected.
            if (auto error = apply_fault(options.faults, value()))
                throw std::invalid_argument(*error);
        } else if (option == "--exec" || option == "-e") {
            line.control_lines.push_back(value());
        } else if (option == "--script") {
            // Script lines are gathered apart from the --exec lines, so they run after all of them
            // whatever the order on the command line. For example, "--script f -e x" still runs x
            // first.
            for (std::string& text : read_script(value())) script_lines.push_back(std::move(text));
        } else {
            throw std::invalid_argument("unknown option '" + option + "'");
        }
    }
    line.control_lines.insert(line.control_lines.end(), script_lines.begin(), script_lines.end());
    // This pass only validates. Each parsed result is thrown away and the lines are kept as text.
    for (const std::string& text : line.control_lines) {
        ParsedLine parsed = parse_control_line(text);
        if (!parsed.error.empty()) throw std::invalid_argument(parsed.error);
    }
    // --help skips the link check, so the help can be shown without a link.
    if (!line.help && !options.tcp_port && options.serial_path.empty()) {
        throw std::invalid_argument("give --tcp PORT or --serial PATH (or both)");
    }
    return line;
}

std::string help_text() {
    return std::string(R"(Usage: fake-radio [options]

A simulated MeshCore companion radio, for trying Vandrel (or any companion app) without a
radio. It answers the companion protocol like a real radio: node name, 40 channel slots
(slot 0 "Public"), rename, adverts, battery, device time and a message queue. Channel
messages become real encrypted packets on a simulated mesh, where every radio hears each
packet straight and through repeaters (the sender hears its own message come back).

Links (at least one):
  --tcp PORT            listen on 127.0.0.1:PORT, one client at a time (the newest wins);
                        0 picks a free port. The first line printed is
                        "listening on 127.0.0.1:PORT".
  --serial PATH         speak on a serial port, e.g. one end of a socat pty pair (below)

The radio:
  --name NAME           node name, which other stations see as the sender (31 bytes)
  --channel SLOT:NAME[:SECRET]
                        put a channel in slot 1..39 (or replace slot 0); SECRET is 32 hex
                        digits, and without it the secret comes from the name as for
                        #hashtag channels
  --path-hash-size N    bytes per repeater in our floods' paths, 1 to 3 (default 1)
  --battery MV          the battery voltage reported (default 4124)

The mesh:
  --mesh FILE           share the mesh with other fake radios naming the same FILE
  --route SPEC          how packets reach this radio, repeatable; replaces the default
                        "direct:9.5:-58:20" and "a1b2c3:6.25:-91:120". SPEC is
                        direct:SNR:RSSI[:DELAY_MS] or ID[,ID...]:SNR:RSSI[:DELAY_MS] with
                        repeater ids in hex, e.g. a1b2c3,d4e5f6:-3.5:-110:300
  --loss PERCENT        each copy of a packet reaching this radio is lost with this
                        chance, 0 to 100 (default 0)

Stations and scripts (also typed on standard input while running):
  -e, --exec LINE       run a control line at start, repeatable
  --script FILE         run the control lines of FILE after the --exec lines
  Control lines:
    say STATION CHANNEL TEXT...      a station's message; CHANNEL is a slot, a channel
                                     name of this radio or a #hashtag
    every MS COUNT say STATION CHANNEL TEXT...
                                     COUNT messages MS apart (0: no end); {n} counts
    sleep MS                         the next lines wait
    fault SPEC...                    switch faults at run time
    close                            drop the TCP client
    battery MV                       change the reported battery voltage
    quit                             stop the radio

Faults (--fault SPEC, repeatable, or "fault SPEC" at run time):
)") + FAULT_HELP +
           R"(
  -v, --verbose         print every frame in and out, in hex
  -h, --help            this text

Two radios on one mesh (two programs talking to each other):
  fake-radio --tcp 5001 --name K1ABC --mesh /tmp/vandrel-mesh &
  fake-radio --tcp 5002 --name W2XYZ --mesh /tmp/vandrel-mesh &
  Point one program at 127.0.0.1:5001 and the other at 127.0.0.1:5002 (WiFi link). What
  one sends on "Public" the other hears, once straight and once through repeater a1b2c3.

A radio on a serial port:
  socat -d -d pty,raw,echo=0,link=/tmp/radio-end pty,raw,echo=0,link=/tmp/app-end &
  fake-radio --serial /tmp/radio-end
  Open /tmp/app-end at 115200 baud in the program (USB link).

A station calling every 5 s on Public, and a radio that stops answering after 10 s:
  fake-radio --tcp 5000 -e 'every 5000 0 say W9ABC Public CQ CQ DE W9ABC {n}' \
             -e 'sleep 10000' -e 'fault mute'
)";
}

}  // namespace fake_radio
