#pragma once
// The window's cross-thread FIFO of typed entries: any thread posts, only the window thread
// takes them, in the 20 ms pump. Each entry is one of the small structs below; `kind` names it
// in the log.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vandrel {

class CWMeshTransport;

namespace ui {

struct Reveal {  // a message's audio reached its reveal point
    static constexpr std::string_view kind = "reveal";
    std::size_t n;
};
struct Call {  // run on the window thread
    static constexpr std::string_view kind = "call";
    std::function<void()> run;
};
struct Rx {
    static constexpr std::string_view kind = "rx";
    std::string sender;
    std::string text;
};
struct Connected {
    static constexpr std::string_view kind = "connected";
    std::shared_ptr<CWMeshTransport> transport;
};
struct ConnError {
    static constexpr std::string_view kind = "conn_error";
    std::string error;
};
struct Health {
    static constexpr std::string_view kind = "health";
    std::shared_ptr<CWMeshTransport> transport;
    bool answered;
};
struct Lost {
    static constexpr std::string_view kind = "lost";
    std::string reason;
};
struct Renamed {
    static constexpr std::string_view kind = "renamed";
    std::shared_ptr<CWMeshTransport> transport;
    bool ok;
    std::string message;
};

}  // namespace ui

using UiEvent = std::variant<ui::Reveal, ui::Call, ui::Rx, ui::Connected, ui::ConnError, ui::Health,
                             ui::Lost, ui::Renamed>;

inline std::string_view kind_of(const UiEvent& event) {
    return std::visit([](const auto& entry) { return entry.kind; }, event);
}

class UiQueue {
public:
    void post(UiEvent event) {
        std::lock_guard lock(_mutex);
        _entries.push_back(std::move(event));
    }

    // The oldest entry, without waiting.
    std::optional<UiEvent> take() {
        std::lock_guard lock(_mutex);
        if (_entries.empty()) {
            return std::nullopt;
        }
        UiEvent event = std::move(_entries.front());
        _entries.pop_front();
        return event;
    }

private:
    std::mutex _mutex;
    std::deque<UiEvent> _entries;
};

}  // namespace vandrel
