/*
 * Finds the user folder as the first of APPDATA and HOME that is set and not empty.
 */
#include <cstdlib>

#include "files/user_folder.h"

namespace file_base {

std::optional<std::filesystem::path> user_folder() {
    for (const char* name : {"APPDATA", "HOME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::filesystem::path(value);
    }
    return std::nullopt;
}

}  // namespace file_base
