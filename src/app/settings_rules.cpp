/*
 * Translates between the settings record and the window's controls in both directions.
 * shown_values reads each key leniently: values come back as text, unknown modes fall back to a
 * default, and truth accepts numbers and strings as well as booleans. apply_controls writes every
 * key back after trimming, parsing with _num, clamping and cutting to whole numbers, with
 * letter_gap rounded to a tenth. stored_wpm and stored_letter_gap clamp a stored value to the same
 * ranges apply_controls uses, whatever the file holds.
 */
#include "app/settings_rules.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/constants.h"

namespace vandrel {

namespace {

// Trims whitespace as QString defines it, which covers Unicode spaces as well as ASCII blanks.
std::string trimmed(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .trimmed()
        .toStdString();
}

std::string upper(const std::string& text) {
    return QString::fromStdString(text).toUpper().toStdString();
}

// A missing key yields one shared null value, so reading never inserts the key into cfg.
const Settings& member(const Settings& cfg, const char* key) {
    static const Settings absent;
    const auto found = cfg.find(key);
    return found != cfg.end() ? *found : absent;
}

// Strings come back unquoted and other values as JSON text: a stored 15 gives "15" and a stored
// true gives "true".
std::string as_text(const Settings& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Truth as the file may hold it: false, 0, "", null, [] and {} are false.
bool truth(const Settings& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_null()) return false;
    // Any non-empty string counts as true, so the text "0" or "false" is true.
    return !value.empty() && !(value.is_string() && value.get<std::string>().empty());
}

// Earlier names of two receive modes are still understood.
RxMode stored_rx_mode(std::string_view text) {
    if (text == "CW") return RxMode::RevealOnClick;
    if (text == "CW then reveal") return RxMode::RevealAfterRx;
    // Unknown or missing text falls back to Both.
    return mode_from_text<RxMode>(text).value_or(RxMode::Both);
}

constexpr double WPM_LOW = 5, WPM_HIGH = 40;
constexpr double GAP_LOW = 1.5, GAP_HIGH = 4.0;

}  // namespace

// from_chars rejects a leading '+', so one is stripped by hand; "+-5" is refused because the '-'
// left behind would otherwise parse. With lo 5 and hi 40: " 22.7 " gives 22.7, "50" gives 40,
// while "12wpm", "inf" and "" give def.
double _num(std::string_view text, double def, double lo, double hi) {
    const std::string t = trimmed(text);
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return def;
        }
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value)) {
        return def;
    }
    return std::clamp(value, lo, hi);
}

// Formats with one decimal and parses the text back; if parsing fails, the value is returned
// unchanged. 2.35 is stored slightly above 2.35 and gives 2.4, while the exact 2.25 gives 2.2.
double round_tenth(double value) {
    // to_chars with a precision rounds the exact binary value correctly, ties to even.
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    double rounded = value;
    std::from_chars(buffer, written.ptr, rounded);
    return rounded;
}

void apply_controls(Settings& cfg, const ControlValues& c) {
    // Speed is cut to a whole number first so that fwpm's default is that number: "17.9" gives 17,
    // and an empty fwpm then gives 17 as well. fwpm's range 3..40 does not depend on wpm.
    const int wpm = static_cast<int>(std::trunc(_num(c.wpm, 15, WPM_LOW, WPM_HIGH)));
    cfg["callsign"] = upper(trimmed(c.callsign));
    cfg["wpm"] = wpm;
    cfg["fwpm"] = static_cast<int>(std::trunc(_num(c.fwpm, wpm, 3, 40)));
    cfg["tone"] = static_cast<int>(std::trunc(_num(c.tone, 600, 300, 1200)));
    cfg["volume"] = static_cast<int>(std::trunc(_num(c.volume, 60, 5, 100)));
    cfg["rx_mode"] = mode_text(c.rx_mode);
    cfg["key_input"] = mode_text(c.key_input);
    cfg["keyer"] = mode_text(c.keyer);
    cfg["paddles_swapped"] = c.paddles_swapped;
    // "3.14" gives 3.1; "9" is clamped to 4.0.
    cfg["letter_gap"] = round_tenth(_num(c.letter_gap, 2.5, GAP_LOW, GAP_HIGH));
    cfg["debug"] = c.debug;
    cfg["timing_bar"] = c.timing_bar;
    cfg["link"] = mode_text(c.link);
    cfg["link_addr"] = trimmed(c.link_addr);
    cfg["channel"] = trimmed(c.channel);
}

// Numbers are shown as stored, without clamping; limits apply only when apply_controls writes them
// back.
ControlValues shown_values(const Settings& cfg) {
    ControlValues shown;
    shown.callsign = as_text(member(cfg, "callsign"));
    shown.wpm = as_text(member(cfg, "wpm"));
    shown.fwpm = as_text(member(cfg, "fwpm"));
    shown.tone = as_text(member(cfg, "tone"));
    shown.volume = as_text(member(cfg, "volume"));
    shown.letter_gap = as_text(member(cfg, "letter_gap"));
    shown.rx_mode = stored_rx_mode(as_text(member(cfg, "rx_mode")));
    shown.key_input =
        mode_from_text<KeyInput>(as_text(member(cfg, "key_input"))).value_or(KeyInput::Vail);
    shown.keyer =
        mode_from_text<KeyerChoice>(as_text(member(cfg, "keyer"))).value_or(KeyerChoice::Straight);
    shown.paddles_swapped = truth(member(cfg, "paddles_swapped"));
    shown.link = mode_from_text<LinkKind>(as_text(member(cfg, "link"))).value_or(LinkKind::Offline);
    shown.link_addr = as_text(member(cfg, "link_addr"));
    shown.channel = as_text(member(cfg, "channel"));
    shown.debug = truth(member(cfg, "debug"));
    // A missing timing_bar key means on; a present one is judged by truth.
    shown.timing_bar = !cfg.contains("timing_bar") || truth(member(cfg, "timing_bar"));
    return shown;
}

// A number is returned unclamped. Text is parsed with infinite bounds, so "  20 " gives 20. A
// boolean or unparsable text gives fallback.
double stored_number(const Settings& cfg, const char* key, double fallback) {
    const Settings& value = member(cfg, key);
    if (value.is_number()) {
        return value.get<double>();
    }
    return value.is_string() ? _num(value.get<std::string>(), fallback, -HUGE_VAL, HUGE_VAL)
                             : fallback;
}

// A stored 60 gives 40, and "fast" gives the fallback 15.
double stored_wpm(const Settings& cfg) {
    return std::clamp(stored_number(cfg, "wpm", 15), WPM_LOW, WPM_HIGH);
}

double stored_letter_gap(const Settings& cfg) {
    return std::clamp(stored_number(cfg, "letter_gap", 2.5), GAP_LOW, GAP_HIGH);
}

}  // namespace vandrel
