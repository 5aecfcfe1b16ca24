#include <cstdlib>

#include "files/user_folder.h"

namespace file_base {

// The wide variable: the narrow one goes through the ANSI code page and loses any character
// of the user's name it cannot hold.
std::optional<std::filesystem::path> user_folder() {
    const wchar_t* value = _wgetenv(L"APPDATA");
    if (value == nullptr || *value == L'\0') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace file_base
