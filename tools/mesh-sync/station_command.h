#pragma once
// One line of a station's standard input: what a barcode reader types (a bib and Enter) or
// an operator's command.

#include <string>
#include <string_view>

namespace mesh_sync::tool {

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
        quit,
        error
    };
    Kind kind = Kind::none;  // none: a blank line
    std::string bib;
    std::string text;  // comment, chat; the reason for an error
};

StationCommand parse_station_command(std::string_view line);

}  // namespace mesh_sync::tool
