/*
 * Turns one line of standard input into a StationCommand. The first word, lower-cased, picks the
 * verb: plain verbs take nothing after them, chat keeps the rest as text, in and out take lists of
 * bibs, comment takes one bib and a text, and show and history take exactly one bib. A line whose
 * first word is no verb is read as bibs to check in, when it is a single word or every word holds
 * a digit. Any other line becomes Kind::error, with the reason in text.
 */
#include "station_command.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/strings.h"

namespace mesh_sync::tool {

namespace {

using Kind = StationCommand::Kind;

// The first word of `rest`, and `rest` moved past it and the blanks after it.
std::string_view take_word(std::string_view& rest) {
    // Stops at the first ASCII blank; the rest is then trimmed, so repeated spaces never produce
    // empty words.
    std::size_t end = 0;
    while (end < rest.size() && !text_base::is_ascii_space(rest[end])) ++end;
    const std::string_view word = rest.substr(0, end);
    rest = text_base::trim(rest.substr(end));
    return word;
}

std::vector<std::string> words(std::string_view rest) {
    std::vector<std::string> all;
    while (!rest.empty()) all.emplace_back(take_word(rest));
    return all;
}

// Bibs carry digits; a word without any is a mistyped command, not a runner.
bool looks_like_bib(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

StationCommand error(std::string why) { return {Kind::error, {}, std::move(why)}; }

}  // namespace

StationCommand parse_station_command(std::string_view line) {
    std::string_view rest = text_base::trim(line);
    // A blank or all-space line gives Kind::none.
    if (rest.empty()) return {};
    const std::string_view first = take_word(rest);
    // Verbs match regardless of case: "IN 12" works like "in 12".
    const std::string verb = text_base::lower(first);

    struct Plain {
        std::string_view name;
        Kind kind;
    };
    constexpr std::array<Plain, 5> plain{{{"dump", Kind::dump},
                                          {"resend", Kind::resend},
                                          {"heartbeat", Kind::heartbeat},
                                          {"help", Kind::help},
                                          {"quit", Kind::quit}}};
    for (const auto& [name, kind] : plain) {
        if (verb != name) continue;
        // Text after a plain verb is an error: "dump all" is refused rather than running dump and
        // ignoring "all".
        if (!rest.empty()) return error(verb + " takes nothing after it");
        return {kind, {}, {}};
    }
    if (verb == "chat") {
        if (rest.empty()) return error("chat needs the text to send");
        return {Kind::chat, {}, std::string(rest)};
    }
    if (verb == "in" || verb == "out") {
        if (rest.empty()) return error(verb + " needs a bib");
        // in and out keep every word as a bib without the digit check, so "in abc" reaches the
        // station with bib "abc".
        return {verb == "in" ? Kind::in : Kind::out, words(rest), {}};
    }
    if (verb == "comment") {
        const std::string bib(take_word(rest));
        if (bib.empty()) return error("comment needs a bib and a text");
        if (rest.empty()) {
            return error("comment " + bib + " needs a text (comment " + bib + " " +
                         std::string(CLEAR_COMMENT) + " clears it)");
        }
        // Only the exact text "-" clears the comment; "- late" is stored as typed.
        return {Kind::comment, {bib}, rest == CLEAR_COMMENT ? std::string() : std::string(rest)};
    }
    struct OneBib {
        std::string_view name;
        Kind kind;
    };
    constexpr std::array<OneBib, 2> one_bib{{{"show", Kind::show}, {"history", Kind::history}}};
    for (const auto& [name, kind] : one_bib) {
        if (verb != name) continue;
        const std::string bib(take_word(rest));
        if (bib.empty()) return error(verb + " needs a bib");
        if (!rest.empty()) return error(verb + " takes one bib only");
        return {kind, {bib}, {}};
    }
    // Bibs alone, as a barcode reader types them: several when runners arrive together.
    std::vector<std::string> bibs = words(text_base::trim(line));
    const auto odd = std::find_if_not(bibs.begin(), bibs.end(), looks_like_bib);
    // A single word is taken as a bib even without digits, so "hlep" checks in bib "hlep"; two or
    // more words all need a digit.
    if (bibs.size() == 1 || odd == bibs.end()) return {Kind::in, std::move(bibs), {}};
    const std::string hint = " (type help for the commands)";
    // When the first word is the bad one, as in "foo 12", it is reported as an unknown command; a
    // later one, as in "12 foo", is reported as not a bib.
    if (odd == bibs.begin()) return error("unknown command '" + *odd + "'" + hint);
    return error("'" + *odd + "' is not a bib" + hint);
}

std::string station_commands_text() {
    return "commands: BIB [BIB ...] (in), in BIB [BIB ...], out BIB [BIB ...], comment BIB TEXT,\n"
           "comment BIB " +
           std::string(CLEAR_COMMENT) +
           " (clears it), show BIB, history BIB, dump, resend, heartbeat, chat TEXT,\n"
           "help, quit";
}

}  // namespace mesh_sync::tool
