#pragma once
// Collects the lines a transport hands to on_receive, for tests that wait on them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class LineCollector {
public:
    // A callback for Transport::on_receive; safe on the transport's thread.
    auto sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(_mutex);
            _lines.push_back(line);
            _arrived.notify_all();
        };
    }

    // True when at least `count` lines arrived before the deadline.
    bool wait_for(std::size_t count,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _arrived.wait_for(lock, deadline, [&] { return _lines.size() >= count; });
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::vector<std::string> _lines;
};
