#include "keying/decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "cw/morse.h"

namespace cw {

namespace {

double ms(double seconds) { return seconds * 1000; }

bool all_dits(const std::string& pattern) {
    return std::all_of(pattern.begin(), pattern.end(), [](char e) { return e == '.'; });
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
}

void Decoder::clear() {
    elems.clear();
    space_due = false;
}

void Decoder::key_down(double t) {
    tick(t);
    if (!down_at) down_at = t;
}

void Decoder::key_up(double t) {
    if (!down_at) return;
    const double d = t - *down_at;
    down_at.reset();
    last_up = t;
    if (d < BOUNCE) {
        _dbg("%4.0f ms ignored (bounce)", ms(d));
        return;
    }
    const double thr = threshold();
    const char* element = d < thr ? "." : "-";
    if (d < thr) {
        dit += ALPHA * (d - dit);
    } else {
        dah += ALPHA * (d - dah);
    }
    dit = std::clamp(dit, MIN_DIT, MAX_DIT);
    dah = std::clamp(dah, 1.8 * dit, 6.0 * dit);
    elems += element;
    // nearbyint rounds a half to the even neighbour.
    _dbg("%4.0f ms -> %s   (thresh %3.0f, dit %3.0f, dah %3.0f, ~%d WPM)", ms(d), element, ms(thr),
         ms(dit), ms(dah), static_cast<int>(std::nearbyint(wpm())));
    if (on_element) on_element(element, ms(d), ms(thr));
}

void Decoder::cancel(double t) {
    if (down_at) _dbg("element discarded (another key pressed with Ctrl)");
    down_at.reset();
    last_up = t;
}

void Decoder::tick(double t) {
    if (down_at || !last_up) return;
    const double gap = t - *last_up;
    if (!elems.empty() && gap > letter_factor * dit) {
        const std::string pattern = std::exchange(elems, {});
        if (pattern.size() >= ERROR_DITS && all_dits(pattern)) {
            _dbg("letter %-8s -> ERROR (erase last word)", pattern.c_str());
            space_due = false;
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
    if (space_due && elems.empty() && gap > word_factor * dit) {
        space_due = false;
        _dbg("word gap");
        _emit(" ");
    }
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
