#pragma once
// File names are UTF-8 everywhere in Vandrel. On Windows a std::string turned into a path goes
// through the ANSI code page, so names cross into and out of paths only here.

#include <filesystem>
#include <string>
#include <string_view>

namespace file_base {

std::filesystem::path utf8_path(std::string_view name);
std::string utf8_name(const std::filesystem::path& path);

}  // namespace file_base
