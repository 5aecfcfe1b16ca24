#pragma once
// Synthetic fists: the key-down and key-up moments of a text keyed by an imperfect operator.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cw_bench {

struct KeyEvent {
    std::int64_t us;  // microseconds, so every receiver sees exactly the same moments
    bool down;
};

struct Fist {
    double wpm;
    double dah_ratio;       // dah length in dits
    double jitter;          // standard deviation of every mark and space, in dits
    double step = 1;        // speed factor from the middle word on (2 = twice as fast)
    bool relative = false;  // jitter scales with each mark's or space's own length instead
};

struct Keyed {
    std::vector<KeyEvent> events;
    std::size_t step_char = 0;  // index in the text of the first character at the new speed
};

// Marks of 1 and dah_ratio dits, spaces of 1, 3 and 7 dits, each with Gaussian jitter and at
// least 15 ms long. The text holds only upper-case MORSE characters and single blanks.
Keyed key_text(const std::string& text, const Fist& fist, std::mt19937& rng);

// A few hundred words of plain net traffic: words, call signs, numbers, a little punctuation.
std::string traffic_text(std::size_t words, std::mt19937& rng);

// Elements in each character of text (0 for a blank).
std::vector<int> element_counts(const std::string& text);

}  // namespace cw_bench
