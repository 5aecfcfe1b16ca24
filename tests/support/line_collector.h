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
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            arrived_.notify_all();
        };
    }

    // True when at least `count` lines arrived before the deadline.
    bool wait_for(std::size_t count,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, deadline, [&] { return lines_.size() >= count; });
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};
