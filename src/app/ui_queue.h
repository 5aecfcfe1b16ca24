#pragma once
// The window's cross-thread FIFO of (kind, argument) entries: any thread posts, only the
// window thread takes them, in the 20 ms pump.

#include <any>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vandrel {

// Kinds and the exact argument types the pump expects (another type drops the entry):
//   "reveal"      std::size_t                                   message number
//   "call"        std::function<void()>                         run on the window thread
//   "rx"          std::pair<std::string, std::string>           sender, text
//   "connected"   std::shared_ptr<CWMeshTransport>              the started transport
//   "conn_error"  std::string                                   error text
//   "health"      std::pair<std::shared_ptr<CWMeshTransport>, bool>          answered
//   "lost"        std::string                                   reason
//   "renamed"     std::tuple<std::shared_ptr<CWMeshTransport>, bool, std::string>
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
