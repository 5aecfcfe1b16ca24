#pragma once
// The command line as UTF-8 strings. Windows hands main() its arguments in the ANSI code page,
// which cannot hold every file name; there they are read again as UTF-16 and converted.

#include <string>
#include <vector>

namespace file_base {

// The arguments after the program's name.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace file_base
