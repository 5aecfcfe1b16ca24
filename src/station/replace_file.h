#pragma once
// Writing a whole file so that a crash leaves either the old text or the new one: a temporary
// file in the same folder, fsync, then a rename over the old one.

#include <filesystem>
#include <string_view>

namespace checkin {

// Throws std::system_error.
void replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace checkin
