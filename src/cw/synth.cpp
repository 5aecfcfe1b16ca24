/*
 * Renders text as CW audio. timings turns speeds into element and gap lengths, and _tone and
 * _silence turn lengths into sample runs. build_samples renders one dit, one dah and each gap
 * once, then copies them in the order tokenize's words require. Every function depends only on its
 * arguments.
 */
#include "cw/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cw/morse.h"

namespace cw {

namespace {

// Also maps NaN to the floor.
double at_least(double value, double floor) { return value >= floor ? value : floor; }

// The whole part of sec * rate, never negative.
std::size_t sample_count(double sec, int rate) {
    const double n = sec * rate;
    // Negative values, NaN and anything under one sample give 0.
    return n >= 1.0 ? static_cast<std::size_t>(n) : 0;
}

void append(Samples& out, const Samples& part) { out.insert(out.end(), part.begin(), part.end()); }

}  // namespace

Timing timings(double wpm, std::optional<double> fwpm) {
    wpm = at_least(wpm, 1.0);
    // The standard dit is 1.2 s divided by WPM, e.g. 20 WPM gives 0.06 s.
    const double dit = 1.2 / wpm;
    // A missing, zero, NaN or not-slower fwpm falls back to standard spacing.
    if (!fwpm || *fwpm == 0 || *fwpm >= wpm || std::isnan(*fwpm)) {
        return {dit, 3 * dit, 7 * dit};
    }
    const double s = at_least(*fwpm, 1.0);
    // ta is the total extra delay per word, spread over 19 gap units: 3 between characters and 7
    // between words. For example, wpm 18 and fwpm 10 give ta = (1080 - 372) / 180 ≈ 3.93 s, so
    // char_gap ≈ 0.62 s and word_gap ≈ 1.45 s.
    const double ta = (60 * wpm - 37.2 * s) / (s * wpm);
    return {dit, 3 * ta / 19, 7 * ta / 19};
}

Samples _silence(double sec, int rate) { return Samples(sample_count(sec, rate), 0); }

Samples _tone(double sec, double freq, double volume, int rate) {
    // A burst is never empty, so even a very short dit is heard.
    const std::size_t n = std::max<std::size_t>(sample_count(sec, rate), 1);
    // Ramps are capped at half the burst so they never overlap. At RATE a ramp is 110 samples
    // (110.25 truncated).
    const std::size_t r = std::min(sample_count(RAMP, rate), n / 2);
    // A non-finite frequency renders silence of the burst's length. A NaN volume counts as 0.
    const double amp =
        std::isfinite(freq) ? 32767 * std::clamp(at_least(volume, 0.0), 0.0, 1.0) : 0.0;
    Samples out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double env = 1.0;
        if (i < r) {
            env = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / r);
        } else if (r != 0 && i > n - r) {
            env = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n - i) / r);
        }
        // The phase restarts at 0 in every burst, so every dit is identical.
        const double phase = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
        out[i] = static_cast<std::int16_t>(amp * env * std::sin(phase));
    }
    return out;
}

Samples build_samples(std::string_view text, double wpm, std::optional<double> fwpm, double freq,
                      double volume, int rate) {
    const Timing t = timings(wpm, fwpm);
    const Samples dit = _tone(t.dit, freq, volume, rate);
    const Samples dah = _tone(3 * t.dit, freq, volume, rate);
    // The gap inside a character is one dit. char_gap and word_gap replace it between patterns and
    // words rather than adding to it.
    const Samples element_gap = _silence(t.dit, rate);
    const Samples char_gap = _silence(t.char_gap, rate);
    const Samples word_gap = _silence(t.word_gap, rate);
    const Samples lead = _silence(0.05, rate);
    const Samples tail = _silence(0.2, rate);

    const std::vector<Word> words = tokenize(text);
    const auto each_part = [&](auto&& emit) {
        emit(lead);
        for (std::size_t w = 0; w < words.size(); ++w) {
            if (w > 0) emit(word_gap);
            for (std::size_t p = 0; p < words[w].size(); ++p) {
                if (p > 0) emit(char_gap);
                const Pattern& pattern = words[w][p];
                for (std::size_t e = 0; e < pattern.size(); ++e) {
                    if (e > 0) emit(element_gap);
                    emit(pattern[e] == '.' ? dit : dah);
                }
            }
        }
        emit(tail);
    };

    // The first pass only counts samples, so the second pass fills out with a single allocation.
    std::size_t total = 0;
    each_part([&](const Samples& part) { total += part.size(); });
    Samples out;
    out.reserve(total);
    each_part([&](const Samples& part) { append(out, part); });
    return out;
}

}  // namespace cw
