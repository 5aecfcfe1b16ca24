#pragma once
// The one always-running PortAudio output stream that carries the sidetone and messages.
//
// A watcher thread keeps it running: when the stream reports an error, stops (a sound
// server restart, an unplugged device) or stops calling back, the stream counts as lost at
// once: the message playing is released, no_sound() says so, and the stream is reopened on
// the then default output device every RETRY until it runs again. Only the watcher calls
// PortAudio after the constructor, so the library is never entered from two threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "audio/tone_mixer.h"

namespace cw {

class StreamTone : public ToneMixer {
public:
    static constexpr int RATE = 44100;
    static constexpr unsigned long FRAMES_PER_BUFFER = 256;
    // A running stream that has not called back for STALL is lost. For SETTLING after it is
    // opened it may pause longer, as a sound server that has just started makes it do.
    static constexpr std::chrono::milliseconds STALL{250};
    static constexpr std::chrono::milliseconds SETTLING{3000};
    static constexpr std::chrono::milliseconds RETRY{2000};

    // Opens and starts the stream on the default output device (WASAPI's on Windows).
    // Throws std::runtime_error with PortAudio's error text when that is not possible.
    explicit StreamTone(double freq = 600, double volume = 0.6);
    ~StreamTone();

    // Stops and closes the stream; failures are ignored. A waiting play_samples caller is
    // released first.
    void close() noexcept;

    // "<device> on <host API>, output latency <ms> ms" of the stream last opened, for the log.
    std::string description() const;

    // Whether the stream runs now; a message handed over while it does not is not heard.
    bool sounding() const noexcept { return _sounding.load(); }
    // Why there is no sound now, for the window; empty while the stream runs.
    std::string no_sound() const;

private:
    friend struct StreamCallbacks;

    // Pa_Initialize, open and start on the default device; false with the reason if not.
    bool _open(std::string& error);
    // Stops and closes the stream and leaves PortAudio.
    void _shut() noexcept;

    void _watch();
    // Why the running stream counts as lost, or empty while it is well.
    std::string _lost_reason(std::uint64_t& blocks_seen,
                             std::chrono::steady_clock::time_point& last_block) const;
    void _lose(const std::string& reason);

    void* _stream = nullptr;  // PaStream; the constructor's, then the watcher's alone
    std::atomic<bool> _sounding{false};
    std::atomic<bool> _finished_notice{false};  // set by PortAudio when the stream stops
    std::chrono::steady_clock::time_point _opened_at;

    mutable std::mutex _state;  // guards the texts below and _closing
    std::string _description;
    std::string _no_sound;
    bool _closing = false;
    std::condition_variable _wake;
    std::thread _watcher;
};

}  // namespace cw
