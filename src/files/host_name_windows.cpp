/*
 * Reads the computer's name as UTF-16 and converts it through utf8_name.
 */
#include <windows.h>

#include "files/host_name.h"
#include "files/utf8_path.h"

namespace file_base {

std::string host_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) return {};
    // On success length holds the characters copied, not counting the terminator, so the string is
    // built to exactly that length.
    return utf8_name(std::filesystem::path(std::wstring(name, length)));
}

}  // namespace file_base
