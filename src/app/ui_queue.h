#pragma once
// The window's cross-thread FIFO of (kind, argument) entries: any thread posts, only the
// window thread takes them, in the 20 ms pump.

#include <any>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vandrel {

struct UiEvent {
    std::string kind;
    std::any arg;
};

class UiQueue {
public:
    void post(std::string kind, std::any arg = {}) {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::move(kind), std::move(arg)});
    }

    // The oldest entry, without waiting.
    std::optional<UiEvent> take() {
        std::lock_guard lock(mutex_);
        if (entries_.empty()) {
            return std::nullopt;
        }
        UiEvent event = std::move(entries_.front());
        entries_.pop_front();
        return event;
    }

private:
    std::mutex mutex_;
    std::deque<UiEvent> entries_;
};

}  // namespace vandrel
