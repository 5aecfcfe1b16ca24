/*
 * Returns argv without the program's name, as given.
 */
#include "files/arguments.h"

namespace file_base {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    // With argc 0 nothing is skipped, so the range stays inside argv.
    return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

}  // namespace file_base
