#pragma once
// Measurements on captured mono 16-bit audio at 44100 samples per second.

#include <cstddef>
#include <cstdint>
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

}  // namespace audio_test
