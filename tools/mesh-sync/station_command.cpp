#include "station_command.h"

#include <array>
#include <utility>

#include "text/strings.h"

namespace mesh_sync::tool {

namespace {

using Kind = StationCommand::Kind;

// The first word of `rest`, and `rest` moved past it and the blanks after it.
std::string_view take_word(std::string_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !text_base::is_ascii_space(rest[end])) ++end;
    const std::string_view word = rest.substr(0, end);
    rest = text_base::trim(rest.substr(end));
    return word;
}

StationCommand error(std::string why) { return {Kind::error, {}, std::move(why)}; }

}  // namespace

StationCommand parse_station_command(std::string_view line) {
    std::string_view rest = text_base::trim(line);
    if (rest.empty()) return {};
    const std::string_view first = take_word(rest);
    const std::string verb = text_base::lower(first);

    struct Plain {
        std::string_view name;
        Kind kind;
    };
    constexpr std::array<Plain, 4> plain{{{"dump", Kind::dump},
                                          {"resend", Kind::resend},
                                          {"heartbeat", Kind::heartbeat},
                                          {"quit", Kind::quit}}};
    for (const auto& [name, kind] : plain) {
        if (verb != name) continue;
        if (!rest.empty()) return error(verb + " takes nothing after it");
        return {kind, {}, {}};
    }
    if (verb == "chat") {
        if (rest.empty()) return error("chat needs the text to send");
        return {Kind::chat, {}, std::string(rest)};
    }
    struct WithBib {
        std::string_view name;
        Kind kind;
    };
    constexpr std::array<WithBib, 5> with_bib{{{"in", Kind::in},
                                               {"out", Kind::out},
                                               {"comment", Kind::comment},
                                               {"show", Kind::show},
                                               {"history", Kind::history}}};
    for (const auto& [name, kind] : with_bib) {
        if (verb != name) continue;
        const std::string bib(take_word(rest));
        if (bib.empty()) return error(verb + " needs a bib");
        if (kind != Kind::comment && !rest.empty()) return error(verb + " takes one bib only");
        return {kind, bib, std::string(rest)};
    }
    // A bib alone, as a barcode reader types it.
    if (rest.empty()) return {Kind::in, std::string(first), {}};
    return error("unknown command '" + std::string(first) + "'");
}

}  // namespace mesh_sync::tool
