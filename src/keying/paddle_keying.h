#pragma once
// The paddle keyer as the window and the stream share it. The window reports lever presses
// and releases as counts (a tap shorter than a block is not lost) and takes the keyer's
// elements back for the decoder and the timing bar; the keyer's clock is the stream's sample
// count, advanced in key_block on the audio thread, which reads the counts without a lock.
// Without a stream, run_own_clock() advances it from a thread of its own every millisecond.

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "cw/block_keying.h"
#include "keying/keyer.h"

namespace cw {

class PaddleKeying : public BlockKeying {
public:
    // One of the keyer's output edges, timed on the steady clock in seconds.
    struct Edge {
        bool down;
        char element;
        double t;
    };

    PaddleKeying(int rate, KeyerMode mode, double wpm);
    ~PaddleKeying() override;
    PaddleKeying(const PaddleKeying&) = delete;
    PaddleKeying& operator=(const PaddleKeying&) = delete;

    // Window thread. Each takes effect at the next block; mode and speed at the next element.
    void lever(Paddle paddle, bool closed) noexcept;
    void release_all() noexcept;
    void set_mode(KeyerMode mode) noexcept { _mode.store(mode); }
    void set_wpm(double wpm) noexcept { _wpm.store(wpm); }
    // The edges made since the last call, oldest first.
    std::vector<Edge> take_edges();

    // For when no stream calls key_block. Stops with the object.
    void run_own_clock();

    void key_block(std::int64_t first, std::span<bool> down) noexcept override;

private:
    static constexpr std::size_t RING = 256;  // edges; the window takes them every 20 ms

    struct LeverCounts {
        std::atomic<std::uint32_t> presses{0};
        std::atomic<std::uint32_t> releases{0};
    };
    struct SeenCounts {
        std::uint32_t presses = 0;
        std::uint32_t releases = 0;
    };

    void _push(const KeyEdge& edge, std::int64_t first, double block_time) noexcept;

    const int _rate;
    std::array<LeverCounts, 2> _counts;
    std::array<bool, 2> _closed{};  // the window thread's own
    std::atomic<std::uint32_t> _release_alls{0};
    std::atomic<KeyerMode> _mode;
    std::atomic<double> _wpm;

    // The audio thread's own.
    Keyer _keyer;
    std::array<SeenCounts, 2> _seen{};
    std::uint32_t _seen_release_alls = 0;
    bool _down = false;
    std::int64_t _down_tick = 0;  // when the element sounding now began
    double _down_time = 0;

    // Single producer (audio thread), single consumer (window thread).
    std::array<Edge, RING> _ring{};
    std::atomic<std::size_t> _head{0};
    std::atomic<std::size_t> _tail{0};

    std::atomic<bool> _clock_running{false};
    std::thread _clock;
};

}  // namespace cw
