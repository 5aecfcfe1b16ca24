#pragma once
// Messages and the gated sidetone in the always-running stream.

#include "audio/audio_backend.h"
#include "audio/stream_tone.h"

namespace cw {

class StreamBackend : public AudioBackend {
public:
    // Throws when the stream cannot be opened.
    StreamBackend();

    void play(const Job& job, const std::atomic<bool>& stop) override;
    void halt() noexcept override;
    void sidetone_prepare(double freq, double volume) override;
    void sidetone_on(double freq, double volume) override;
    void sidetone_off() override;
    bool set_keying(BlockKeying* keying) override;
    void close() noexcept override;
    std::string sidetone_backend() const override { return "fast (PortAudio)"; }
    std::string no_sound() const override { return _stream_tone.no_sound(); }

    const StreamTone& stream() const { return _stream_tone; }

private:
    StreamTone _stream_tone;
};

}  // namespace cw
