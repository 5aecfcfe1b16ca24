/*
 * Sorts the logs of the lengths and tries each cut that leaves two or more in each group. It keeps
 * the cut whose groups' log means lie farthest apart, weighted by group sizes. separation divides
 * that by the total log variance.
 */
#include "keying/two_clusters.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace cw {

std::optional<TwoClusters> two_clusters(std::span<const double> lengths) {
    std::vector<double> logs(lengths.size());
    std::transform(lengths.begin(), lengths.end(), logs.begin(),
                   [](double x) { return std::log(x); });
    std::sort(logs.begin(), logs.end());
    const std::size_t n = logs.size();
    const double total = std::accumulate(logs.begin(), logs.end(), 0.0);

    std::optional<TwoClusters> best;
    double best_between = 0;  // between-group variance times n squared
    double below = 0;
    // k counts the short group; a cut between equal logs is skipped so equal lengths stay
    // together. With four lengths only k = 2 is tried.
    for (std::size_t k = 1; k + 1 < n; ++k) {
        below += logs[k - 1];
        if (k < 2 || logs[k] == logs[k - 1]) continue;
        const double short_log = below / static_cast<double>(k);
        const double long_log = (total - below) / static_cast<double>(n - k);
        const double between =
            static_cast<double>(k * (n - k)) * (long_log - short_log) * (long_log - short_log);
        // A tie keeps the earlier, shorter cut.
        if (between <= best_between) continue;
        best_between = between;
        best = TwoClusters{std::exp(short_log), std::exp(long_log), std::exp(logs[k]), 0};
    }
    if (!best) return std::nullopt;
    const double mean = total / static_cast<double>(n);
    double spread = 0;  // total variance times n
    for (const double x : logs) spread += (x - mean) * (x - mean);
    best->separation = best_between / (static_cast<double>(n) * spread);
    return best;
}

}  // namespace cw
