#pragma once
// The one always-running PortAudio output stream that carries the sidetone and messages.
//
// A watcher thread keeps it running: when the stream reports an error, stops (a sound
// server restart, an unplugged device) or stops calling back, no_sound() says so at once and
// the message playing is released; a stream that does not come back by itself is reopened
// on the then default output device every RETRY until it runs again. Only the watcher calls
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
    // A running stream without a callback for STALL has no sound until it calls back again;
    // after RETRY it is lost and reopened every RETRY. For SETTLING after it is opened it may
    // pause longer, as a sound server that has just started makes it do.
    static constexpr std::chrono::milliseconds STALL{250};
    static constexpr std::chrono::milliseconds RETRY{2000};
    static constexpr std::chrono::milliseconds SETTLING{3000};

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
    // Looks at the running stream once: lost, stalled, or well again.
    void _check();
    // Closes the lost stream, says why, and sets the first reopening RETRY ahead.
    void _lose(const std::string& reason);
    // Opens the stream again once RETRY has passed since the last try.
    void _reopen();
    void _set_no_sound(std::string why);

    void* _stream = nullptr;  // PaStream; the constructor's, then the watcher's alone
    std::atomic<bool> _sounding{false};
    std::atomic<bool> _finished_notice{false};  // set by PortAudio when the stream stops
    // The watcher's own.
    std::chrono::steady_clock::time_point _opened_at, _last_block, _next_try;
    std::uint64_t _blocks_seen = 0;
    bool _stalled = false;
    std::string _last_error;  // of the last failed reopening, logged once

    mutable std::mutex _state;  // guards the texts below and _closing
    std::string _description;
    std::string _no_sound;
    bool _closing = false;
    std::condition_variable _wake;
    std::thread _watcher;
};

}  // namespace cw
