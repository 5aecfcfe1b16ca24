#pragma once
// The one always-running PortAudio output stream that carries the sidetone and messages.

#include <string>

#include "audio/tone_mixer.h"

namespace cw {

class StreamTone : public ToneMixer {
public:
    static constexpr int RATE = 44100;
    static constexpr unsigned long FRAMES_PER_BUFFER = 256;

    // Opens and starts the stream on the default output device (WASAPI's on Windows).
    // Throws std::runtime_error with PortAudio's error text when that is not possible.
    explicit StreamTone(double freq = 600, double volume = 0.6);
    ~StreamTone();

    // Stops and closes the stream; failures are ignored. A waiting play_samples caller is
    // released first.
    void close() noexcept;

    // "<host API>, output latency <ms> ms", for the log.
    const std::string& description() const { return _description; }

private:
    void* _stream = nullptr;  // PaStream
    std::string _description;
};

}  // namespace cw
