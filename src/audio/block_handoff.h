#pragma once
// Hands one whole object at a time to the audio callback without a lock.
//
// The callback reads the current object once per block and never frees it. Other threads
// replace it under their own lock; a replaced object is kept until the callback has finished
// every block that could have read it (the block counter has moved past the replacement),
// and is then freed by a later writer, never on the audio thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace cw {

template <class T>
class BlockHandoff {
public:
    explicit BlockHandoff(const std::atomic<std::uint64_t>& blocks_done)
        : _blocks_done(blocks_done) {}
    BlockHandoff(const BlockHandoff&) = delete;
    BlockHandoff& operator=(const BlockHandoff&) = delete;
    ~BlockHandoff() { delete _current.load(); }

    // Audio thread: the object for this block, or nullptr.
    T* read() const noexcept { return _current.load(); }

    // Writers, under their lock. Returns the object taken out (or nullptr); it stays valid
    // until the writer's next call to collect().
    T* replace(std::unique_ptr<T> next) {
        _retired.reserve(_retired.size() + 1);  // so that nothing below can throw
        T* old = _current.exchange(next.release());
        if (old != nullptr) _retired.push_back({_blocks_done.load(), std::unique_ptr<T>(old)});
        return old;
    }

    // Writers, under their lock: frees what no running block can still see.
    void collect() {
        const std::uint64_t done = _blocks_done.load();
        std::erase_if(_retired, [done](const Retired& r) { return r.stamp < done; });
    }

    // Only once the callback can no longer run (stream closed).
    void clear() {
        _retired.clear();
        delete _current.exchange(nullptr);
    }

private:
    struct Retired {
        std::uint64_t stamp;  // blocks finished when it was taken out
        std::unique_ptr<T> object;
    };

    const std::atomic<std::uint64_t>& _blocks_done;
    std::atomic<T*> _current{nullptr};
    std::vector<Retired> _retired;
};

}  // namespace cw
