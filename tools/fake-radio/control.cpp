/*
 * Parses one control line into a command: a verb followed by its arguments. Words are split on
 * blanks, or taken whole between double quotes. A blank line or one starting with # gives neither
 * a command nor an error, and any problem gives an error text with no command. numbered replaces
 * each {n} in a text with a count.
 */
#include "control.h"

#include <charconv>

#include "faults.h"

namespace fake_radio {

namespace {

std::string_view trim(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// The next blank-separated word, or a "double quoted" one; rest keeps what follows.
std::optional<std::string> next_word(std::string_view& rest) {
    rest = trim(rest);
    if (rest.empty()) return std::nullopt;
    std::string word;
    if (rest.front() == '"') {
        std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        word = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
    } else {
        std::size_t end = rest.find_first_of(" \t");
        word = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return word;
}

// A negative value or trailing characters give nothing. "0" is accepted, and each caller decides
// whether zero is allowed.
std::optional<int> whole_number(const std::optional<std::string>& word) {
    if (!word) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(word->data(), word->data() + word->size(), value);
    if (ec != std::errc() || end != word->data() + word->size() || value < 0) return std::nullopt;
    return value;
}

ParsedLine refuse(std::string why) { return {std::nullopt, std::move(why)}; }

ParsedLine parse_say(std::string_view rest) {
    auto station = next_word(rest);
    auto channel = next_word(rest);
    std::string_view text = trim(rest);
    if (!station || station->empty() || !channel || text.empty()) {
        return refuse("say needs a station, a channel and a text");
    }
    return {Say{*station, *channel, std::string(text)}, {}};
}

}  // namespace

ParsedLine parse_control_line(std::string_view line) {
    std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == '#') return {};
    // The dereference holds because rest is non-empty after trim, and an unquoted first word
    // always exists.
    std::string verb = *next_word(rest);

    if (verb == "say") return parse_say(rest);
    if (verb == "every") {
        auto interval = whole_number(next_word(rest));
        auto count = whole_number(next_word(rest));
        auto say = next_word(rest);
        // The interval must be positive, while a count of 0 is accepted. The fourth word must be
        // exactly "say".
        if (!interval || *interval == 0 || !count || say != "say") {
            return refuse("use: every MS COUNT say STATION CHANNEL TEXT");
        }
        ParsedLine inner = parse_say(rest);
        if (!inner.command) return inner;
        return {Every{std::chrono::milliseconds(*interval), *count, std::get<Say>(*inner.command)},
                {}};
    }
    if (verb == "sleep") {
        auto duration = whole_number(next_word(rest));
        if (!duration) return refuse("use: sleep MS");
        return {Sleep{std::chrono::milliseconds(*duration)}, {}};
    }
    if (verb == "fault") {
        // The specs are applied to a throwaway Faults only to check them. They are kept as text to
        // be applied at run time.
        SetFaults set;
        Faults check;
        while (auto spec = next_word(rest)) {
            if (auto error = apply_fault(check, *spec)) return refuse(*error);
            set.specs.push_back(*spec);
        }
        if (set.specs.empty()) return refuse("use: fault NAME[=VALUE]...");
        return {set, {}};
    }
    if (verb == "battery") {
        auto millivolts = whole_number(next_word(rest));
        if (!millivolts || *millivolts > 65535) return refuse("use: battery MV (0 to 65535)");
        return {SetBattery{static_cast<std::uint16_t>(*millivolts)}, {}};
    }
    // close and quit take no arguments. Extra words make the line fall through to the unknown-line
    // error.
    if (verb == "close" && trim(rest).empty()) return {CloseLink{}, {}};
    if (verb == "quit" && trim(rest).empty()) return {Quit{}, {}};
    return refuse("unknown control line '" + std::string(trim(line)) + "'");
}

// The search restarts from the beginning after each replacement, which ends because a number's
// digits never form "{n}". For example, "CQ {n} {n}" with 3 gives "CQ 3 3".
std::string numbered(std::string_view text, int n) {
    std::string out(text);
    for (std::size_t at; (at = out.find("{n}")) != std::string::npos;) {
        out.replace(at, 3, std::to_string(n));
    }
    return out;
}

}  // namespace fake_radio
