/*
 * Runs a Keyer on the stream's sample count and links the window thread with the audio thread
 * without locks. lever and release_all only bump atomic counters. key_block replays each counted
 * change at the block's first tick, steps the keyer through the block and writes the key state for
 * every sample. It also pushes each edge, timed in steady-clock seconds, into a ring that
 * take_edges drains. run_own_clock calls key_block from a thread of its own instead.
 */
#include "keying/paddle_keying.h"

#include <algorithm>
#include <chrono>

namespace cw {

namespace {

using steady = std::chrono::steady_clock;

double now_seconds() {
    return std::chrono::duration<double>(steady::now().time_since_epoch()).count();
}

}  // namespace

PaddleKeying::PaddleKeying(int rate, KeyerMode mode, double wpm)
    : _rate(rate), _mode(mode), _wpm(wpm), _keyer(mode, wpm, rate) {}

PaddleKeying::~PaddleKeying() {
    // The clock thread captures this, so it is stopped and joined before any member it touches is
    // destroyed.
    _clock_running.store(false);
    if (_clock.joinable()) _clock.join();
}

void PaddleKeying::lever(Paddle paddle, bool closed) noexcept {
    // Only changes count, so the audio thread sees presses and releases alternate.
    bool& was = _closed[static_cast<int>(paddle)];
    if (was == closed) return;
    was = closed;
    LeverCounts& c = _counts[static_cast<int>(paddle)];
    (closed ? c.presses : c.releases).fetch_add(1, std::memory_order_release);
}

void PaddleKeying::release_all() noexcept {
    lever(Paddle::dit, false);
    lever(Paddle::dah, false);
    _release_alls.fetch_add(1, std::memory_order_release);
}

std::vector<PaddleKeying::Edge> PaddleKeying::take_edges() {
    std::vector<Edge> out;
    std::size_t tail = _tail.load(std::memory_order_relaxed);
    // Acquire pairs with the release store of _head in _push, so every slot before head is fully
    // written; storing _tail with release hands those slots back to the producer.
    const std::size_t head = _head.load(std::memory_order_acquire);
    for (; tail != head; tail = (tail + 1) % RING) out.push_back(_ring[tail]);
    _tail.store(tail, std::memory_order_release);
    return out;
}

void PaddleKeying::run_own_clock() {
    if (_clock_running.exchange(true)) return;
    _clock = std::thread([this] {
        const steady::time_point start = steady::now();
        std::array<bool, 1024> down{};
        std::int64_t tick = 0;
        for (steady::time_point next = start; _clock_running.load();) {
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
            // Ticks due are elapsed seconds times the rate, so a late wake is made up: at 48000, a
            // wake 30 ms after the last gives 1440 ticks, fed as blocks of 1024 and 416.
            const std::int64_t due = static_cast<std::int64_t>(
                std::chrono::duration<double>(steady::now() - start).count() * _rate);
            while (tick < due) {
                const auto n =
                    static_cast<std::size_t>(std::min<std::int64_t>(due - tick, down.size()));
                key_block(tick, {down.data(), n});
                tick += static_cast<std::int64_t>(n);
            }
        }
    });
}

void PaddleKeying::key_block(std::int64_t first, std::span<bool> down) noexcept {
    const double block_time = now_seconds();
    _keyer.set_mode(_mode.load(std::memory_order_relaxed));
    _keyer.set_wpm(_wpm.load(std::memory_order_relaxed));
    std::int64_t filled = first;
    // Runs the keyer to `until`, filling the key state up to each edge it makes.
    const auto advance = [&](std::int64_t until) {
        while (const auto edge = _keyer.step(until)) {
            // Samples from the last edge up to this one keep the old state; an edge at the current
            // fill point writes nothing.
            std::fill(down.begin() + (filled - first), down.begin() + (edge->t - first), _down);
            filled = edge->t;
            _down = edge->down;
            _push(*edge, first, block_time);
        }
    };
    // Edges due at the first tick come before any lever change there, as the keyer's contract
    // requires.
    advance(first);
    // Every press and release since the last block, at this block's first tick, each
    // followed by what it starts.
    for (Paddle p : {Paddle::dit, Paddle::dah}) {
        const LeverCounts& c = _counts[static_cast<int>(p)];
        SeenCounts& seen = _seen[static_cast<int>(p)];
        // Releases first: every release read has its press before it.
        const std::uint32_t releases = c.releases.load(std::memory_order_acquire);
        const std::uint32_t presses = c.presses.load(std::memory_order_acquire);
        for (;;) {
            // open means the last counted change was a release, so the next must be a press,
            // passed as closed = open. With presses 3, releases 2 and seen 1/1, the keyer gets
            // close, open, close and stops at seen 3/2.
            const bool open = seen.presses == seen.releases;
            if (open && seen.presses != presses) {
                ++seen.presses;
            } else if (!open && seen.releases != releases) {
                ++seen.releases;
            } else {
                break;
            }
            _keyer.lever(p, open, first);
            advance(first);
        }
    }
    if (const std::uint32_t r = _release_alls.load(std::memory_order_acquire);
        r != _seen_release_alls) {
        _seen_release_alls = r;
        _keyer.release_all(first);
        advance(first);
    }
    if (!down.empty()) advance(first + static_cast<std::int64_t>(down.size()) - 1);
    std::fill(down.begin() + (filled - first), down.end(), _down);
}

void PaddleKeying::_push(const KeyEdge& edge, std::int64_t first, double block_time) noexcept {
    // An element's end is timed from its start in samples, so its length is exact although
    // blocks are not rendered at an even pace.
    const double t = edge.down ? block_time + static_cast<double>(edge.t - first) / _rate
                               : _down_time + static_cast<double>(edge.t - _down_tick) / _rate;
    // A down edge records its tick and time for its up edge. At rate 48000, a down edge 480 ticks
    // into a block timed at 10.0 s gets 10.01 s, and its up edge 2400 ticks later gets 10.06 s.
    if (edge.down) {
        _down_tick = edge.t;
        _down_time = t;
    }
    const std::size_t head = _head.load(std::memory_order_relaxed);
    const std::size_t next = (head + 1) % RING;
    // One slot stays empty so that head equal to tail means empty; the ring holds at most 255
    // edges, and while it is full new edges are dropped.
    if (next == _tail.load(std::memory_order_acquire)) return;  // the window stopped taking
    _ring[head] = Edge{edge.down, edge.element, t};
    _head.store(next, std::memory_order_release);
}

}  // namespace cw
