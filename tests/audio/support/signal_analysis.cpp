/*
 * Measures captured mono 16-bit audio at 44100 samples per second. sounding finds the loud
 * stretches, pitch estimates a frequency from rising zero crossings, and amplitude runs a Goertzel
 * filter at one frequency. read_morse combines sounding with a dit length taken from the shortest
 * tone and looks each letter's pattern up in cw::DECODE.
 */
#include "signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "cw/morse.h"

namespace audio_test {

std::vector<Segment> sounding(const std::vector<std::int16_t>& s, int threshold, double bridge_ms) {
    // The bridge is in samples: 3 ms gives 44100 × 3 / 1000 = 132.3, which truncates to 132.
    const auto bridge = static_cast<std::size_t>(44100 * bridge_ms / 1000);
    std::vector<Segment> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) < threshold) continue;
        // The gap is counted from the previous segment's end, one past its last loud sample. With
        // a bridge of 132, loud samples at 10 and 100 give 100 − 11 = 89, so they join into [10,
        // 101).
        if (!out.empty() && i - out.back().end < bridge) {
            out.back().end = i + 1;
        } else {
            out.push_back({i, i + 1});
        }
    }
    return out;
}

double pitch(const std::vector<std::int16_t>& s, std::size_t start, std::size_t end) {
    std::vector<std::size_t> periods;
    std::size_t last = 0;
    for (std::size_t i = start + 1; i < end; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            // The first crossing only sets last, because a period needs two crossings. Since i
            // starts at start+1, no crossing sits at 0, so 0 works as the sentinel.
            if (last != 0) periods.push_back(i - last);
            last = i;
        }
    }
    if (periods.empty()) return 0;
    std::vector<std::size_t> sorted(periods);
    // The median is taken on a copy, because nth_element reorders the vector while the original
    // periods are still needed below.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = static_cast<double>(sorted[sorted.size() / 2]);
    double sum = 0;
    int count = 0;
    for (std::size_t p : periods) {
        // Only periods within half to one and a half times the median are averaged. At 600 Hz the
        // period is about 73.5 samples, so one stretched across an inserted silence of hundreds of
        // samples is left out. The median itself always passes, so sum is never zero.
        if (p > 0.5 * median && p < 1.5 * median) {
            sum += static_cast<double>(p);
            ++count;
        }
    }
    return 44100.0 * count / sum;
}

double amplitude(const std::vector<std::int16_t>& s, std::size_t start, std::size_t n,
                 double freq) {
    // w is the tone's step in radians per sample, and the recurrence leaves s1 and s2 holding the
    // last two filter states.
    const double w = 2 * std::numbers::pi * freq / 44100;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = start; i < start + n && i < s.size(); ++i) {
        const double s0 = s[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // The squared magnitude's root, times 2/n, gives the peak amplitude of a sinusoid at freq.
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

std::string read_morse(const std::vector<std::int16_t>& s, int threshold) {
    // Bridging 3 ms joins each tone's zero crossings without joining two elements.
    const std::vector<Segment> tones = sounding(s, threshold, 3);
    if (tones.empty()) return "";
    // The shortest tone sets the dit, so a message of dits alone reads every tone as '.'.
    double dit = tones[0].ms();
    for (const Segment& t : tones) dit = std::min(dit, t.ms());
    std::string text, pattern;
    const auto end_letter = [&] {
        const auto found = cw::DECODE().find(pattern);
        text += found != cw::DECODE().end() ? found->second : "?";
        pattern.clear();
    };
    for (std::size_t i = 0; i < tones.size(); ++i) {
        if (i > 0) {
            // The gap is measured in milliseconds from one tone's end to the next tone's start.
            const double gap = (tones[i].start - tones[i - 1].end) * 1000.0 / 44100;
            if (gap > 2 * dit) end_letter();
            // A gap over five dits has already ended the letter in the line above, so a word break
            // adds a space after it.
            if (gap > 5 * dit) text += ' ';
        }
        pattern += tones[i].ms() > 2 * dit ? '-' : '.';
    }
    // The last letter has no gap after it, so it is ended here.
    end_letter();
    return text;
}

}  // namespace audio_test
