#pragma once
// The coverage report: what a routing-log capture says about where the mesh reaches.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mesh_sync {

// Seconds after a send within which its echo must come back (one second before also counts).
inline constexpr int ECHO_WINDOW = 120;

// `log` is the routing log's whole text. Lines are joined by line feeds, none after the last.
std::string build_coverage_report(
    std::string_view log, std::string_view source = {},
    const std::optional<std::vector<std::string>>& tents = std::nullopt,
    std::string_view my_station = {});

}  // namespace mesh_sync
