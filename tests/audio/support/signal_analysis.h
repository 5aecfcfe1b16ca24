#pragma once
// Measurements on captured mono 16-bit audio at 44100 samples per second.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio_test {

struct Segment {
    std::size_t start, end;  // samples [start, end)
    double ms() const { return (end - start) * 1000.0 / 44100; }
};

// Stretches where |sample| reaches `threshold`, bridging quiet runs shorter than `bridge_ms`
// (at least the zero crossings of the tone).
std::vector<Segment> sounding(const std::vector<std::int16_t>& s, int threshold, double bridge_ms);

// Frequency from the mean period between rising zero crossings inside [start, end), leaving
// out periods far from the median, so that a stretch of inserted silence does not move it.
double pitch(const std::vector<std::int16_t>& s, std::size_t start, std::size_t end);

// The amplitude of the `freq` component of the n samples from `start` (Goertzel).
double amplitude(const std::vector<std::int16_t>& s, std::size_t start, std::size_t n, double freq);

// The Morse text the tones spell, read from their lengths and gaps: the shortest tone is a
// dit, tones over twice it dahs; gaps over twice it end a letter, over five a word. Letters
// that are no Morse character come out as '?'.
std::string read_morse(const std::vector<std::int16_t>& s, int threshold = 4000);

}  // namespace audio_test
