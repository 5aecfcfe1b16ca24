/*
 * Remembers each sender, text and identity with the time it was last heard, and calls a later
 * hearing within that key's window a copy.
 */
#include "radio/repeat_filter.h"

namespace vandrel {

namespace {

constexpr std::size_t PRUNE_SIZE = 200;

}  // namespace

bool RepeatFilter::is_copy(const std::string& sender, const std::string& body,
                           std::optional<Identity> identity, double now) {
    std::lock_guard lock(_mutex);
    auto [entry, first] = _seen.try_emplace({sender, body, identity}, now);
    const double before = entry->second;
    entry->second = now;
    const double window = identity ? KEEP_SECS : DEDUP_SECS;
    // A key heard again after its window has lapsed counts as a new transmission.
    if (!first && now - before < window) return true;
    if (_seen.size() > PRUNE_SIZE) {
        std::erase_if(_seen, [now](const auto& seen) {
            return now - seen.second >= (std::get<2>(seen.first) ? KEEP_SECS : DEDUP_SECS);
        });
    }
    return false;
}

}  // namespace vandrel
