#pragma once
// The open pages that want to hear of changes: each an event stream of its own, bounded, so that
// a page that stops reading is cut off rather than holding the station's memory.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "event_stream.h"

namespace checkin {

class ChangeFeed {
public:
    explicit ChangeFeed(std::size_t max_pages = 64) : _max_pages(max_pages) {}

    // A new page's stream; nothing when as many pages listen already.
    std::shared_ptr<http::EventStream> subscribe();
    // To every page still listening; pages that went away are forgotten.
    void publish(std::string_view name, std::string_view data);

private:
    const std::size_t _max_pages;
    std::mutex _mutex;
    std::vector<std::shared_ptr<http::EventStream>> _streams;
};

}  // namespace checkin
