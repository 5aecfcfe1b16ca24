#pragma once
// Character error rate and recovery after a speed step, from an edit-distance alignment of
// what a receiver printed against the text that was keyed.

#include <optional>
#include <string>
#include <vector>

namespace cw_bench {

// One printed unit per entry: a character, a prosign such as "<AR>", "[..--]" or " ".
using Printed = std::vector<std::string>;

struct Score {
    double cer;                   // edit distance / characters keyed
    std::optional<int> recovery;  // elements keyed after the step before a clean run
};

// A clean run is RUN consecutive keyed characters each printed exactly, from step_char on.
// Without a step (step_char past the end) recovery is absent.
Score score(const std::string& keyed, const Printed& printed, std::size_t step_char,
            const std::vector<int>& elements);

inline constexpr std::size_t RUN = 10;

}  // namespace cw_bench
