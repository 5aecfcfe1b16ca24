/*
 * Converts between UTF-8 strings and paths by copying bytes through std::u8string, so no locale or
 * code page is involved.
 */
#include "files/utf8_path.h"

namespace file_base {

std::filesystem::path utf8_path(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string utf8_name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
}

}  // namespace file_base
