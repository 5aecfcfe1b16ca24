#pragma once
// Crash-safe replacement of a whole file: the new text goes to "<name>.tmp", reaches the disk,
// and only then takes the old file's place in one step. A crash or a kill at any moment leaves
// either the old file or the new one, never a mix or an empty file.

#include <filesystem>
#include <string_view>

namespace file_base {

// Throws std::system_error naming the file when any step fails; the old file is then intact.
// On Windows a program holding the old file open delays the replacement by up to 2 s, then
// fails it.
void replace_file_durably(const std::filesystem::path& path, std::string_view text);

}  // namespace file_base
