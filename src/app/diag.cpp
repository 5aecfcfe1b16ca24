#include "app/diag.h"

#include <cstdio>
#include <string>

namespace vandrel {

void diag(std::string_view line) {
    std::string text(line);
    text += '\n';
    // One write per line, so lines from several threads never interleave.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vandrel
