/*
 * Applies one fault spec, written NAME or NAME=VALUE, to a Faults value, changing only the field
 * the name selects. Numbers must be whole, non-negative decimals, and switches take a bare name,
 * on or off. Every refusal returns a message beginning with the quoted spec, and it returns before
 * the Faults value is changed.
 */
#include "faults.h"

#include <charconv>

#include "meshcore/codes.h"

namespace fake_radio {

namespace {

// from_chars rejects an empty text, a sign, spaces and overflow, and the end check rejects
// trailing text, so "12ms" and "" both give nothing.
std::optional<int> count(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// A bare name means on, while "mute=" with an empty value is refused.
std::optional<bool> switch_value(std::string_view text, bool given) {
    if (!given || text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

}  // namespace

const char* const FAULT_HELP =
    "  drop=N             the next N commands get no reply\n"
    "  delay=MS           every reply is sent MS milliseconds late (0 = on time)\n"
    "  mute[=off]         stop answering commands (pushes still flow)\n"
    "  interleave[=off]   a receive-log push of foreign traffic before every reply\n"
    "  refuse-rename[=CODE|off]  answer renames with ERR CODE (default 6, ILLEGAL_ARG)\n"
    "  close-after=N      the Nth command from now closes the connection unanswered\n"
    "  junk[=off]         write junk bytes before every frame\n"
    "  split[=off]        write every frame in pieces of a few bytes\n"
    "  merge[=off]        write frames together, several per write\n"
    "  clear              end every fault\n";

std::optional<std::string> apply_fault(Faults& faults, std::string_view spec) {
    std::size_t equals = spec.find('=');
    std::string_view name = spec.substr(0, equals);
    bool given = equals != std::string_view::npos;
    std::string_view value = given ? spec.substr(equals + 1) : std::string_view{};
    std::string error = "bad fault '" + std::string(spec) + "'";

    // "clear=anything" falls through to the unknown-fault error.
    if (name == "clear" && !given) {
        faults = Faults{};
    } else if (name == "drop" || name == "delay" || name == "close-after") {
        auto number = count(value);
        if (!number) return error + ": " + std::string(name) + " needs a number";
        if (name == "drop") faults.drop_replies = *number;
        if (name == "delay") faults.reply_delay = std::chrono::milliseconds(*number);
        if (name == "close-after") faults.close_after = *number;
    } else if (name == "refuse-rename") {
        if (value == "off") {
            faults.refuse_rename.reset();
        } else {
            // A bare refuse-rename uses ILLEGAL_ARG. A given code must be 1 to 255 so it fits the
            // uint8_t field, so refuse-rename=0 is refused.
            auto code = given ? count(value) : std::optional<int>(meshcore::err::ILLEGAL_ARG);
            if (!code || *code < 1 || *code > 255) return error + ": the code is 1 to 255";
            faults.refuse_rename = static_cast<std::uint8_t>(*code);
        }
    } else if (bool* flag = name == "mute"         ? &faults.mute
                            : name == "interleave" ? &faults.interleave
                            : name == "junk"       ? &faults.junk
                            : name == "split"      ? &faults.split
                            : name == "merge"      ? &faults.merge
                                                   : nullptr) {
        auto on = switch_value(value, given);
        if (!on) return error + ": use on or off";
        *flag = *on;
    } else {
        return error + ": unknown fault";
    }
    return std::nullopt;
}

}  // namespace fake_radio
