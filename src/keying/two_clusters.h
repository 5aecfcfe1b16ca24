#pragma once
// Splits a handful of key-down and gap lengths into a short and a long group: the sorted
// lengths cut where their logarithms separate best (the largest variance between the groups).

#include <optional>
#include <span>

namespace cw {

struct TwoClusters {
    double short_mean;  // geometric means, seconds
    double long_mean;
    double cut;         // the shortest length of the long group
    double separation;  // share of the lengths' log variance that lies between the groups
};

// Every group keeps at least two lengths; absent for fewer than four lengths, or when no cut
// falls between two different lengths.
std::optional<TwoClusters> two_clusters(std::span<const double> lengths);

}  // namespace cw
