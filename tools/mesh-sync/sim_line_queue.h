#pragma once
// The FIFO between the bus readers' threads and the simulator's window thread.

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mesh_sync::tool {

class StationLineQueue {
public:
    using Entry = std::pair<std::string, std::string>;  // (station id, line)

    void push(std::string station, std::string line) {
        std::lock_guard lock(_mutex);
        _entries.emplace_back(std::move(station), std::move(line));
    }

    // Everything queued so far, oldest first; never waits.
    std::vector<Entry> take_all() {
        std::lock_guard lock(_mutex);
        std::vector<Entry> taken(std::make_move_iterator(_entries.begin()),
                                 std::make_move_iterator(_entries.end()));
        _entries.clear();
        return taken;
    }

private:
    std::mutex _mutex;
    std::deque<Entry> _entries;
};

}  // namespace mesh_sync::tool
