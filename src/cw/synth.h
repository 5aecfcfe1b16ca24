#pragma once
// Text to CW audio: element and gap lengths, shaped tone bursts, and whole messages as
// signed 16-bit mono samples. Pure functions; any thread may call them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cw {

using Samples = std::vector<std::int16_t>;

inline constexpr int RATE = 22050;     // samples per second of WAV output
inline constexpr double RAMP = 0.005;  // seconds of rise and of fall of every burst

// Seconds: one dit (also the gap inside a character), the whole gap between characters and
// the whole gap between words.
struct Timing {
    double dit;
    double char_gap;
    double word_gap;
};

// Standard spacing, or ARRL Farnsworth spacing when 0 < fwpm < wpm. Speeds below 1 WPM
// count as 1 WPM.
Timing timings(double wpm, std::optional<double> fwpm = std::nullopt);

Samples _silence(double sec, int rate = RATE);

// A sine burst starting at phase 0 with raised-cosine ramps of RAMP at both ends; at least
// one sample long. volume is a fraction, limited to 0..1.
Samples _tone(double sec, double freq, double volume, int rate = RATE);

// 0.05 s of silence, the message, 0.2 s of silence.
Samples build_samples(std::string_view text, double wpm = 15,
                      std::optional<double> fwpm = std::nullopt, double freq = 600,
                      double volume = 0.6, int rate = RATE);

}  // namespace cw
