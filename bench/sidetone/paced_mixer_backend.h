#pragma once
// The stream backend's sidetone path on a mixer whose callback runs on a thread paced as the
// sound device paces the stream callback (one 256-frame block every 5.8 ms). It notes when
// the first sounding block since a reset was rendered, and can keep every sample it made.
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/stream_tone.h"
#include "audio/tone_mixer.h"

namespace bench {

using steady = std::chrono::steady_clock;
constexpr int RATE = cw::StreamTone::RATE;
constexpr unsigned long BLOCK = cw::StreamTone::FRAMES_PER_BUFFER;

inline double seconds(steady::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

class PacedMixerBackend : public cw::AudioBackend {
public:
    // Keeps up to `keep_samples` of what it renders (see samples()).
    explicit PacedMixerBackend(std::size_t keep_samples = 0)
        : _mixer(RATE), _kept(keep_samples), _callback([this] { run(); }) {}
    ~PacedMixerBackend() override {
        _running = false;
        _callback.join();
    }

    void play(const cw::Job&, const std::atomic<bool>&) override {}
    void halt() noexcept override {}
    void sidetone_prepare(double freq, double volume) override { _mixer.set_tone(freq, volume); }
    void sidetone_on(double freq, double volume) override {
        _mixer.set_tone(freq, volume);
        _mixer.on();
    }
    void sidetone_off() override { _mixer.off(); }
    bool set_keying(cw::BlockKeying* keying) override {
        _mixer.set_keying(keying);
        return true;
    }
    std::string sidetone_backend() const override { return "fast (PortAudio)"; }

    // Wall-clock seconds when the callback returned the first sounding block since reset.
    std::atomic<double> first_sound{-1};

    // The samples rendered so far, once the callback has stopped or between blocks.
    std::vector<std::int16_t> samples() const {
        return {_kept.begin(), _kept.begin() + static_cast<std::ptrdiff_t>(_kept_n.load())};
    }

private:
    void run() {
        std::vector<std::int16_t> out(BLOCK);
        const auto block = std::chrono::duration<double>(double(BLOCK) / RATE);
        const auto t0 = steady::now();
        for (std::int64_t n = 0; _running; ++n) {
            std::this_thread::sleep_until(t0 +
                                          std::chrono::duration_cast<steady::duration>(n * block));
            _mixer.render(out.data(), BLOCK);
            const bool sound = std::any_of(out.begin(), out.end(), [](auto s) { return s != 0; });
            if (sound && first_sound.load() < 0) first_sound.store(seconds(steady::now()));
            const std::size_t n_kept = _kept_n.load();
            const std::size_t room = std::min<std::size_t>(BLOCK, _kept.size() - n_kept);
            std::copy_n(out.begin(), room, _kept.begin() + static_cast<std::ptrdiff_t>(n_kept));
            _kept_n.store(n_kept + room);
        }
    }

    cw::ToneMixer _mixer;
    std::vector<std::int16_t> _kept;
    std::atomic<std::size_t> _kept_n{0};
    std::atomic<bool> _running{true};
    std::thread _callback;
};

}  // namespace bench
