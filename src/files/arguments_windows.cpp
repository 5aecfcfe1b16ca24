/*
 * Ignores argc and argv and re-parses the process's own UTF-16 command line, converting each
 * argument after the program's name through utf8_name.
 */
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "files/arguments.h"
#include "files/utf8_path.h"

namespace file_base {

std::vector<std::string> utf8_arguments(int, char**) {
    int count = 0;
    // Entry 0 is the program's name, hence the loop from 1. A failed parse returns nullptr, and
    // the loop then adds nothing.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(utf8_name(std::filesystem::path(wide[i])));
    }
    // CommandLineToArgvW returns one block, released with LocalFree.
    LocalFree(wide);
    return arguments;
}

}  // namespace file_base
