#pragma once
// The folder for a user's own files: %APPDATA% on Windows (the roaming profile), else
// $APPDATA when set, else the home folder.

#include <filesystem>
#include <optional>

namespace file_base {

// Nothing when the environment names no such folder.
std::optional<std::filesystem::path> user_folder();

}  // namespace file_base
