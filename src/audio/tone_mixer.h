#pragma once
// The sound of the always-running stream: a gated sidetone and one message, mixed.
//
// render() is the stream callback's body and runs on the audio thread: no lock, no
// allocation, no free, no I/O. The sidetone table and the message reach it whole through
// BlockHandoff; the gate's target and the volume are plain atomics. Everything the callback
// reads it reads once at the start of a block, so a change lands at the next block.
//
// The callback never takes a message out: one it has ended stays in place, marked, until the
// next play_samples or halt replaces it. So a message handed over cannot be lost to a clear
// racing it, and msg_done is kept as message ids so a late signal for an old message never
// counts for a new one.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/block_handoff.h"
#include "audio/tone_table.h"
#include "cw/block_keying.h"

namespace cw {

class ToneMixer {
public:
    explicit ToneMixer(int rate);
    ToneMixer(const ToneMixer&) = delete;
    ToneMixer& operator=(const ToneMixer&) = delete;

    // Pitch to the 5 Hz grid (table rebuilt only when it changes); volume limited to 0..1.
    void set_tone(double freq, double volume);
    void on() noexcept { _target.store(1.0); }
    void off() noexcept { _target.store(0.0); }
    // A key the callback asks sample by sample (nullptr for none); it must outlive the stream
    // or be taken away first. The sidetone sounds while it or on() keys.
    void set_keying(BlockKeying* keying) noexcept { _keying.store(keying); }

    // Makes the samples the current message, replacing any other; msg_done clears for it.
    void play_samples(std::vector<std::int16_t> samples);
    // Ends the current message at the next block; the sidetone is not touched.
    void halt();

    // msg_done: no message handed over by play_samples is still playing.
    bool msg_done() const noexcept;
    void wait_msg_done() const;

    // Blocks rendered so far: a stream that has stopped calling back leaves it standing.
    std::uint64_t blocks_done() const noexcept { return _blocks_done.load(); }

    // The pitch the table was built for; absent before the first set_tone.
    std::optional<double> freq() const;

    // The stream callback's body: fills `frames` mono samples.
    void render(std::int16_t* out, unsigned long frames) noexcept;

private:
    struct Message {
        std::vector<std::int16_t> samples;
        std::uint32_t id;
        // Callback's own from here on.
        std::size_t pos = 0;
        bool ended = false;
    };

    static constexpr unsigned long KEYED_CHUNK = 1024;  // samples asked of the keying at once

    void render_chunk(std::int16_t* out, unsigned long frames) noexcept;
    bool render_message(std::int16_t* out, unsigned long frames, bool mix, Message& msg) noexcept;
    void signal_done(std::uint32_t id) noexcept;

    const int _rate;
    const double _step;

    // Written by other threads, read by the callback.
    std::atomic<std::uint64_t> _blocks_done{0};
    BlockHandoff<ToneTable> _table{_blocks_done};
    BlockHandoff<Message> _msg{_blocks_done};
    std::atomic<double> _vol{0.6};
    std::atomic<double> _target{0.0};
    std::atomic<BlockKeying*> _keying{nullptr};

    // msg_done as message ids: done once the last id handed over has been signalled.
    std::atomic<std::uint32_t> _issued{0};
    std::atomic<std::uint32_t> _done{0};

    // The callback's own state.
    double _gain = 0.0;
    std::size_t _idx = 0;
    std::int64_t _ticks = 0;  // samples made since the stream began
    std::array<bool, KEYED_CHUNK> _keyed{};

    // Serialises the writers (window thread and player worker) and guards _freq.
    mutable std::mutex _writers;
    std::optional<double> _freq;
};

}  // namespace cw
