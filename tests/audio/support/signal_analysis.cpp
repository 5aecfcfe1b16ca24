#include "signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace audio_test {

std::vector<Segment> sounding(const std::vector<std::int16_t>& s, int threshold) {
    constexpr std::size_t bridge = 44100 * 3 / 1000;
    std::vector<Segment> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) < threshold) continue;
        if (!out.empty() && i - out.back().end < bridge) {
            out.back().end = i + 1;
        } else {
            out.push_back({i, i + 1});
        }
    }
    return out;
}

double pitch(const std::vector<std::int16_t>& s, std::size_t start, std::size_t end) {
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = start + 1; i < end; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * 44100.0 / static_cast<double>(last - first);
}

double amplitude(const std::vector<std::int16_t>& s, std::size_t start, std::size_t n,
                 double freq) {
    const double w = 2 * std::numbers::pi * freq / 44100;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = start; i < start + n && i < s.size(); ++i) {
        const double s0 = s[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

}  // namespace audio_test
