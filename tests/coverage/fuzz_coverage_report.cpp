// Any bytes as a routing log: the report must come back without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "coverage/coverage_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto split = text.find('\0');
    // Bytes after a NUL choose this station, so both ways of finding it are exercised.
    const std::string_view station =
        split == std::string_view::npos ? "" : text.substr(split + 1, 8);
    mesh_sync::build_coverage_report(text, "fuzz", std::vector<std::string>{"A", "B"}, station);
    return 0;
}
