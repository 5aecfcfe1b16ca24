#include "keying/decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "cw/morse.h"
#include "keying/two_clusters.h"

namespace cw {

namespace {

double ms(double seconds) { return seconds * 1000; }

bool all_dits(const std::string& pattern) {
    return std::all_of(pattern.begin(), pattern.end(), [](char e) { return e == '.'; });
}

// A short and a long group far enough apart to be one new speed's dits and dahs (or gaps);
// a rough fist's stray short elements are not.
std::optional<TwoClusters> speed_groups(std::span<const double> lengths) {
    const auto groups = two_clusters(lengths);
    if (!groups || groups->long_mean < Decoder::STEP_RATIO * groups->short_mean ||
        groups->separation < Decoder::STEP_SEPARATION) {
        return std::nullopt;
    }
    return groups;
}

}  // namespace

Decoder::Decoder(double wpm, double letter_factor, double word_factor, TextFn on_text,
                 TextFn on_debug, ElementFn on_element, LetterFn on_letter, EraseFn on_erase)
    : letter_factor(letter_factor),
      word_factor(word_factor),
      on_text(std::move(on_text)),
      on_debug(std::move(on_debug)),
      on_element(std::move(on_element)),
      on_letter(std::move(on_letter)),
      on_erase(std::move(on_erase)) {
    set_wpm(wpm);
}

void Decoder::set_wpm(double wpm) {
    dit = 1.2 / (wpm >= 1.0 ? wpm : 1.0);
    dah = 3 * dit;
    gap_dit = dit;
    _recent.clear();
}

double Decoder::threshold() const { return std::sqrt(dit * dah); }

void Decoder::clear() {
    elems.clear();
    _letter.clear();
    space_due = false;
}

void Decoder::key_down(double t) {
    tick(t);
    if (!down_at) down_at = t;
}

void Decoder::key_up(double t) {
    if (!down_at) return;
    const double d = t - *down_at;
    const double gap_before = !elems.empty() && last_up ? *down_at - *last_up : 0.0;
    down_at.reset();
    last_up = t;
    if (d < BOUNCE) {
        _dbg("%4.0f ms ignored (bounce)", ms(d));
        return;
    }
    _add({gap_before, d});
}

void Decoder::_add(const Mark& mark) {
    if (mark.gap_before > 0) _recent.push_back({mark.gap_before, false});
    _recent.push_back({mark.length, true});
    while (_recent.size() > RECENT) _recent.pop_front();
    _follow_speed_change();

    const double thr = threshold();
    const char element = mark.length < thr ? '.' : '-';
    _learn(element, mark.length);
    if (mark.gap_before > 0) {
        gap_dit = std::clamp(gap_dit + GAP_ALPHA * (mark.gap_before - gap_dit), MIN_DIT, MAX_DIT);
    }
    elems += element;
    _letter.push_back(mark);
    const std::string e(1, element);
    // nearbyint rounds a half to the even neighbour.
    _dbg("%4.0f ms -> %s   (thresh %3.0f, dit %3.0f, dah %3.0f, ~%d WPM)", ms(mark.length),
         e.c_str(), ms(thr), ms(dit), ms(dah), static_cast<int>(std::nearbyint(wpm())));
    if (on_element) on_element(e, ms(mark.length), ms(thr));
}

// Restarts the averages from the recent key-downs and gaps when they form a short and a long
// group that the current threshold misjudges: the operator keys at another speed now.
void Decoder::_follow_speed_change() {
    std::vector<double> lengths;
    lengths.reserve(_recent.size());
    for (const Interval& i : _recent) lengths.push_back(i.length);
    const auto groups = speed_groups(lengths);
    if (!groups) return;
    const double thr = threshold();
    const bool misjudged = std::any_of(_recent.begin(), _recent.end(), [&](const Interval& i) {
        return i.mark && (i.length < thr) != (i.length < groups->cut);
    });
    if (!misjudged) return;
    _restart_speed(*groups);
    _reread_letter();
}

void Decoder::_restart_speed(const TwoClusters& groups) {
    dit = std::clamp(groups.short_mean, MIN_DIT, MAX_DIT);
    dah = std::clamp(groups.long_mean, 1.8 * dit, 6.0 * dit);
    gap_dit = dit;
}

// Judges the letter being keyed again at the current speed; gaps that now end a letter or a
// word do so.
void Decoder::_reread_letter() {
    const std::vector<Mark> marks = std::exchange(_letter, {});
    elems.clear();
    for (const Mark& mark : marks) {
        if (!elems.empty() && mark.gap_before > letter_limit()) {
            _end_letter();
            if (space_due && mark.gap_before > word_limit()) _end_word();
        }
        elems += mark.length < threshold() ? '.' : '-';
        _letter.push_back(mark);
    }
}

void Decoder::_learn(char element, double d) {
    if (element == '.') {
        dit += ALPHA * (d - dit);
        gap_dit = std::clamp(gap_dit + GAP_ALPHA * (d - gap_dit), MIN_DIT, MAX_DIT);
    } else {
        dah += ALPHA * (d - dah);
    }
    dit = std::clamp(dit, MIN_DIT, MAX_DIT);
    dah = std::clamp(dah, 1.8 * dit, 6.0 * dit);
}

void Decoder::keyed(char element, double down, double up) {
    tick(down);
    down_at.reset();
    last_up = up;
    elems += element;
    const std::string e(1, element);
    _dbg("%4.0f ms -> %s   (keyer)", ms(up - down), e.c_str());
    if (on_element) on_element(e, ms(up - down), ms(threshold()));
}

void Decoder::cancel(double t) {
    if (down_at) _dbg("element discarded (another key pressed with Ctrl)");
    down_at.reset();
    last_up = t;
}

void Decoder::tick(double t) {
    if (down_at || !last_up) return;
    const double gap = t - *last_up;
    if (!elems.empty() && gap > letter_limit()) _end_letter();
    if (space_due && elems.empty() && gap > word_limit()) _end_word();
}

void Decoder::_end_letter() {
    if (elems.size() >= ERROR_DITS && all_dits(elems) && _follow_speed_up()) _reread_letter();
    const std::string pattern = std::exchange(elems, {});
    _letter.clear();
    if (pattern.size() >= ERROR_DITS && all_dits(pattern)) {
        _dbg("letter %-8s -> ERROR (erase last word)", pattern.c_str());
        space_due = false;
        _recent.clear();  // often rushed: says nothing of the operator's speed
        if (on_letter) on_letter(pattern, "<HH>");
        if (on_erase) on_erase();
        return;
    }
    const auto& decode = DECODE();
    const auto it = decode.find(pattern);
    const std::string ch = it != decode.end() ? it->second : "[" + pattern + "]";
    _dbg("letter %-8s -> %s", pattern.c_str(), ch.c_str());
    space_due = true;
    if (on_letter) on_letter(pattern, ch);
    _emit(ch);
}

// Six or more "dits" whose key-downs fall into a short and a long group are the dits and dahs
// of an operator who sped up before the averages followed, not the erase signal: the speed
// moves to what the groups give. Deliberate dits are all alike.
bool Decoder::_follow_speed_up() {
    if (_letter.size() != elems.size()) return false;  // keyed elements carry no lengths
    std::vector<double> lengths;
    lengths.reserve(_letter.size());
    for (const Mark& mark : _letter) lengths.push_back(mark.length);
    const auto groups = speed_groups(lengths);
    if (!groups) return false;
    _restart_speed(*groups);
    _dbg("letter %-8s -> read again at ~%d WPM", elems.c_str(),
         static_cast<int>(std::nearbyint(wpm())));
    return true;
}

void Decoder::_end_word() {
    space_due = false;
    _dbg("word gap");
    _emit(" ");
}

void Decoder::_emit(const std::string& s) {
    if (on_text) on_text(s);
}

void Decoder::_dbg(const char* fmt, ...) {
    if (!on_debug) return;  // formatting costs more than the rest of an element
    char buf[256];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        on_debug(std::string(buf, static_cast<std::size_t>(n)));
        return;
    }
    std::string line(static_cast<std::size_t>(n), '\0');
    va_start(args, fmt);
    std::vsnprintf(line.data(), line.size() + 1, fmt, args);
    va_end(args);
    on_debug(line);
}

}  // namespace cw
