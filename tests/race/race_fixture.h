#pragma once
// Tracks for hand-made races: arrival minutes after a fixed start, one per course tent seen.

#include <optional>
#include <string>
#include <vector>

#include "race/race_track.h"

namespace race::test {

inline constexpr Seconds START = 1'781'000'000;
inline constexpr Seconds MIN = 60;

// In times at the first tents of a five-tent course; a negative minute marks a tent not seen.
inline Track track(std::string bib, const std::vector<int>& minutes, bool dropped = false,
                   std::size_t tents = 5) {
    Track made{std::move(bib), dropped, std::vector<std::optional<Seconds>>(tents),
               std::vector<std::optional<Seconds>>(tents)};
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        if (minutes[i] >= 0) made.in[i] = START + minutes[i] * MIN;
    }
    return made;
}

}  // namespace race::test
