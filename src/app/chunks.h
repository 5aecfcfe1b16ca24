#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/constants.h"

namespace vandrel {

// Splits UTF-8 text at runs of white space into chunks of at most `limit` characters (code
// points, never cut apart), joining words with one blank. A word longer than `limit` is cut
// into pieces of `limit` characters; its tail starts a chunk that later words may join.
std::vector<std::string> split_chunks(std::string_view text, std::size_t limit = MAX_CHUNK);

}  // namespace vandrel
