#pragma once
// One line of a station's standard input: what a barcode reader types (a bib and Enter, or
// several bibs on one line when runners arrive together) or an operator's command.

#include <string>
#include <string_view>
#include <vector>

namespace mesh_sync::tool {

// A comment of this text alone clears the runner's comment: a bare "comment BIB" is more
// likely a slip than a wish to erase what another station wrote.
inline constexpr std::string_view CLEAR_COMMENT = "-";

struct StationCommand {
    enum class Kind {
        none,
        in,
        out,
        comment,
        show,
        history,
        dump,
        resend,
        heartbeat,
        chat,
        help,
        quit,
        error
    };
    Kind kind = Kind::none;  // none: a blank line
    // in, out: one or more; comment, show, history: exactly one.
    std::vector<std::string> bibs;
    std::string text;  // comment ("" to clear it), chat; the reason for an error
};

StationCommand parse_station_command(std::string_view line);

// The commands, for "help" and for the hint after a mistake.
std::string station_commands_text();

}  // namespace mesh_sync::tool
