/*
 * Keeps the open event streams under one lock. subscribe clears out closed streams before it
 * checks the page limit. publish pushes to each stream and drops any whose push fails, so a page
 * that went away frees its slot on the next call.
 */
#include "change_feed.h"

#include <algorithm>

namespace checkin {

std::shared_ptr<http::EventStream> ChangeFeed::subscribe() {
    std::lock_guard lock(_mutex);
    std::erase_if(_streams, [](const auto& stream) { return stream->closed(); });
    if (_streams.size() >= _max_pages) return nullptr;
    return _streams.emplace_back(std::make_shared<http::EventStream>());
}

void ChangeFeed::publish(std::string_view name, std::string_view data) {
    std::lock_guard lock(_mutex);
    std::erase_if(_streams, [&](const auto& stream) { return !stream->push(name, data); });
}

}  // namespace checkin
