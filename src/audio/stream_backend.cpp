#include "audio/stream_backend.h"

#include "audio/wait_out.h"
#include "cw/synth.h"

namespace cw {

StreamBackend::StreamBackend() : _stream_tone(600, 0.6) {}

void StreamBackend::play(const Job& job, const std::atomic<bool>& stop) {
    Samples samples =
        build_samples(job.text, job.wpm, job.fwpm, job.freq, job.volume, StreamTone::RATE);
    if (stop.load()) return;
    if (!_stream_tone.sounding()) {
        // Kept to its length, so that a reveal after the audio comes when it would have, and
        // never sounded late: the stream may be back before it ends.
        wait_out(static_cast<double>(samples.size()) / StreamTone::RATE, stop);
        return;
    }
    _stream_tone.play_samples(std::move(samples));
    // A stop between the check above and the hand-over found no message to halt.
    if (stop.load()) _stream_tone.halt();
    _stream_tone.wait_msg_done();
}

void StreamBackend::halt() noexcept {
    try {
        _stream_tone.halt();
    } catch (...) {
    }
}

void StreamBackend::sidetone_prepare(double freq, double volume) {
    _stream_tone.set_tone(freq, volume);
}

void StreamBackend::sidetone_on(double freq, double volume) {
    _stream_tone.set_tone(freq, volume);
    _stream_tone.on();
}

void StreamBackend::sidetone_off() { _stream_tone.off(); }

void StreamBackend::close() noexcept { _stream_tone.close(); }

bool StreamBackend::set_keying(BlockKeying* keying) {
    _stream_tone.set_keying(keying);
    return true;
}

}  // namespace cw
