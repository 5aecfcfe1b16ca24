#include "coverage_tool.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "coverage/coverage_report.h"

namespace mesh_sync::tool {

namespace {

// The whole capture in one string, read in large blocks into room reserved up front: a site
// walk's capture runs to hundreds of megabytes.
std::optional<std::string> read_capture(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text;
    std::error_code unknown_size;
    const auto size = std::filesystem::file_size(path, unknown_size);
    if (!unknown_size) text.reserve(size);
    static thread_local char block[1 << 16];
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) return std::nullopt;
    return text;
}

}  // namespace

int coverage_command(const Command& command) {
    const std::optional<std::string> text = read_capture(command.log_path);
    if (!text) {
        std::cerr << "mesh-sync: cannot read the routing log " << command.log_path << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    std::cout << build_coverage_report(*text, command.source.value_or(command.log_path),
                                       command.tents, command.station)
              << "\n";
    return 0;
}

}  // namespace mesh_sync::tool
