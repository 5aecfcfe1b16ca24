/*
 * Appends a newline and writes the line with one fwrite, then flushes stdout.
 */
#include "audio/player_log.h"

#include <cstdio>

namespace cw {

void player_log(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace cw
