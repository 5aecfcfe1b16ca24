#include "app/radio_chunks.h"

#include <algorithm>

#include "app/chunks.h"
#include "meshcore/commands.h"

namespace vandrel {

std::size_t radio_chunk_limit(std::string_view text, std::string_view node_name) {
    const std::size_t budget = meshcore::radio_text_budget(node_name);
    // A character takes at most 4 bytes, so some limit always fits; the search is short
    // because a typed message holds few chunks.
    for (std::size_t limit = MAX_CHUNK; limit > 1; --limit) {
        const auto chunks = split_chunks(text, limit);
        if (std::all_of(chunks.begin(), chunks.end(),
                        [&](const std::string& c) { return c.size() <= budget; })) {
            return limit;
        }
    }
    return 1;
}

}  // namespace vandrel
