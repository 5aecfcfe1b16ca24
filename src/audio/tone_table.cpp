#include "audio/tone_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cw {

double snap_pitch(double freq) {
    // std::nearbyint rounds halfway cases to even under the default rounding mode.
    return std::max(100.0, std::nearbyint(freq / 5.0) * 5.0);
}

ToneTable make_tone_table(double pitch, int rate) {
    ToneTable table{pitch, std::vector<double>(static_cast<std::size_t>(0.2 * rate))};
    for (std::size_t i = 0; i < table.values.size(); ++i) {
        table.values[i] = std::sin(2.0 * std::numbers::pi * pitch * static_cast<double>(i) / rate);
    }
    return table;
}

}  // namespace cw
