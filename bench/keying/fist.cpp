/*
 * Turns a text into the key-down and key-up moments of a simulated operator, and supplies the
 * random traffic text and per-character element counts that the scorer needs. key_text walks the
 * text one character at a time and looks each one up in the MORSE table. It moves a running clock
 * forward by jittered mark and space lengths, all drawn from one normal distribution, and emits
 * each element as a down event followed by an up event. The dit shrinks once, at step_char, to
 * model a change of speed. element_counts reads the same table, so recovery can be counted in
 * elements.
 */
#include "fist.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cw/morse.h"

namespace cw_bench {

Keyed key_text(const std::string& text, const Fist& fist, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, fist.jitter);
    Keyed keyed;
    // The step falls on the character after the first blank at or past the middle. For "CQ DE K"
    // (size 7) the search starts at 3, finds the blank at 5, and step_char is 6. With no such
    // blank, step_char is text.size(), which the loop never reaches, so the speed never changes.
    const std::size_t middle = text.find(' ', text.size() / 2);
    keyed.step_char = middle == std::string::npos ? text.size() : middle + 1;

    double t = 1.0;
    // This is the PARIS dit in seconds: at 20 WPM it is 0.06 s.
    double dit = 1.2 / fist.wpm;
    const auto advance = [&](double dits) {
        // Noise is measured in dits, and in relative mode it is scaled by the interval's own
        // length. With dit 0.06, dah_ratio 3 and absolute jitter 0.1, a dah lasts (3 + 0.1·z)·0.06
        // s, and the result is never below 15 ms.
        t += std::max(0.015, (dits + noise(rng) * (fist.relative ? dits : 1.0)) * dit);
        return static_cast<std::int64_t>(std::llround(t * 1e6));
    };
    bool first = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Dividing by step shortens the dit, so step 2 halves it and doubles the speed from this
        // character on.
        if (i == keyed.step_char) dit /= fist.step;
        if (text[i] == ' ') continue;
        const bool word_start = i == 0 || text[i - 1] == ' ';
        const std::string& pattern = cw::MORSE().at(text[i]);
        for (std::size_t e = 0; e < pattern.size(); ++e) {
            // No gap comes before the very first element. After that the gap is 1 dit inside a
            // character, 7 before a word's first element and 3 before any other character. Because
            // blanks are skipped, a word space is keyed as one 7-dit gap, not 3 plus 7.
            if (!first) advance(e > 0 ? 1 : word_start ? 7 : 3);
            first = false;
            // The down event takes the current time without advancing it, and the up event
            // advances by the mark length, so the events alternate and never go back in time.
            keyed.events.push_back({static_cast<std::int64_t>(std::llround(t * 1e6)), true});
            keyed.events.push_back({advance(pattern[e] == '.' ? 1 : fist.dah_ratio), false});
        }
    }
    return keyed;
}

std::string traffic_text(std::size_t words, std::mt19937& rng) {
    static const std::array<const char*, 96> vocabulary{
        "CQ",    "DE",      "K",     "TNX",   "FER",   "CALL",   "UR",      "RST",      "IS",
        "599",   "579",     "5NN",   "NAME",  "HR",    "QTH",    "NR",      "WX",       "SUNNY",
        "RAIN",  "TEMP",    "20C",   "RIG",   "ANT",   "DIPOLE", "YAGI",    "VERTICAL", "PWR",
        "100W",  "5W",      "HW",    "CPY",   "SOLID", "FB",     "OM",      "ES",       "GL",
        "73",    "88",      "QSL",   "VIA",   "BURO",  "HPE",    "CU",      "AGN",      "SK",
        "THE",   "QUICK",   "BROWN", "FOX",   "JUMPS", "OVER",   "LAZY",    "DOG",      "JOB",
        "ZONE",  "WAVE",    "MIX",   "EXACT", "QUIZ",  "JAZZ",   "VIVID",   "BOX",      "DL2ABC",
        "W1AW",  "G4XYZ/P", "VK3QJ", "JA1ZZ", "K9VX",  "F6BKQ",  "OH2BH",   "PA0GV",    "N0JK",
        "ONE",   "TWO",     "THREE", "FOUR",  "FIVE",  "SIX",    "SEVEN",   "EIGHT",    "NINE",
        "1234",  "5678",    "90",    "ZERO",  "RIVER", "BRIDGE", "STATION", "CHECK",    "POINT",
        "WATER", "FOOD",    "ALL",   "OK?",   "QRL?",  "TU.",
    };
    // The bounds are inclusive, hence size minus 1. Words are drawn with replacement.
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    std::string text;
    for (std::size_t i = 0; i < words; ++i) {
        // Words are joined by single blanks, with none leading or trailing, and zero words give an
        // empty string.
        if (i > 0) text += ' ';
        text += vocabulary[pick(rng)];
    }
    return text;
}

std::vector<int> element_counts(const std::string& text) {
    std::vector<int> counts;
    for (const char c : text) {
        // Blanks get an entry too, so the indices line up with text positions and step_char.
        counts.push_back(c == ' ' ? 0 : static_cast<int>(cw::MORSE().at(c).size()));
    }
    return counts;
}

}  // namespace cw_bench
