/*
 * Scores a receiver's output by aligning the keyed characters against the printed units with edit
 * distance, where a unit equals a character only if it is that single character. The distance
 * gives the CER. A backtrace over the same table marks which keyed characters were matched
 * exactly, and score() walks those marks from step_char to the first all-matched run of RUN,
 * adding up the element counts it passes.
 */
#include "score.h"

#include <algorithm>
#include <cstdint>

namespace cw_bench {

namespace {

// For every keyed character, whether the optimal alignment matches it to an equal printed unit.
std::vector<bool> matched_characters(const std::string& keyed, const Printed& printed,
                                     int& distance) {
    const std::size_t n = keyed.size(), m = printed.size();
    // The table is (n+1)×(m+1) and stored row-major; the first row and column hold the cost of
    // pure insertions and deletions.
    std::vector<std::uint32_t> d((n + 1) * (m + 1));
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return d[i * (m + 1) + j];
    };
    for (std::size_t i = 0; i <= n; ++i) at(i, 0) = static_cast<std::uint32_t>(i);
    for (std::size_t j = 0; j <= m; ++j) at(0, j) = static_cast<std::uint32_t>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            // Multi-character units such as prosigns never match, so they cost a substitution or
            // an insertion.
            const bool same = printed[j - 1].size() == 1 && printed[j - 1][0] == keyed[i - 1];
            at(i, j) =
                std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (same ? 0 : 1)});
        }
    }
    distance = static_cast<int>(at(n, m));
    std::vector<bool> matched(n, false);
    std::size_t i = n, j = m;
    while (i > 0 && j > 0) {
        const bool same = printed[j - 1].size() == 1 && printed[j - 1][0] == keyed[i - 1];
        // The backtrace prefers the diagonal, then dropping a keyed character, then an extra
        // printed unit. A substituted character stays unmatched. For keyed "AB" against {"A","X"}
        // the distance is 1 and the marks are {true, false}.
        if (at(i, j) == at(i - 1, j - 1) + (same ? 0 : 1)) {
            matched[i - 1] = same;
            --i;
            --j;
        } else if (at(i, j) == at(i - 1, j) + 1) {
            --i;
        } else {
            --j;
        }
    }
    return matched;
}

}  // namespace

Score score(const std::string& keyed, const Printed& printed, std::size_t step_char,
            const std::vector<int>& elements) {
    // The word space after the last word is right, but the keyed text does not end in one.
    Printed trimmed = printed;
    while (!trimmed.empty() && trimmed.back() == " ") trimmed.pop_back();
    int distance = 0;
    const std::vector<bool> matched = matched_characters(keyed, trimmed, distance);
    Score result{static_cast<double>(distance) / static_cast<double>(keyed.size()), std::nullopt};
    if (step_char >= keyed.size()) return result;
    int spent = 0;
    // Elements must be indexed like keyed. spent adds the elements of every character skipped: if
    // the first clean run starts two characters after step_char, spent is elements[step_char] plus
    // elements[step_char+1]. With no clean run, recovery stays empty.
    for (std::size_t start = step_char; start + RUN <= keyed.size(); ++start) {
        const auto run = matched.begin() + static_cast<std::ptrdiff_t>(start);
        if (std::all_of(run, run + RUN, [](bool b) { return b; })) {
            result.recovery = spent;
            break;
        }
        spent += elements[start];
    }
    return result;
}

}  // namespace cw_bench
