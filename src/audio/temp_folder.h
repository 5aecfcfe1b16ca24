#pragma once

#include <filesystem>
#include <string>

namespace cw {

// A new folder, readable only by this user, in the system's temporary directory; its name
// is the prefix and a random part. Throws std::filesystem::filesystem_error on failure.
std::filesystem::path make_private_temp_folder(const std::string& prefix);

}  // namespace cw
