#include "audio/stream_backend.h"

#include "cw/synth.h"

namespace cw {

StreamBackend::StreamBackend() : stream_tone_(600, 0.6) {}

void StreamBackend::play(const Job& job, const std::atomic<bool>& stop) {
    Samples samples =
        build_samples(job.text, job.wpm, job.fwpm, job.freq, job.volume, StreamTone::RATE);
    if (stop.load()) return;
    stream_tone_.play_samples(std::move(samples));
    // A stop between the check above and the hand-over found no message to halt.
    if (stop.load()) stream_tone_.halt();
    stream_tone_.wait_msg_done();
}

void StreamBackend::halt() noexcept {
    try {
        stream_tone_.halt();
    } catch (...) {
    }
}

void StreamBackend::sidetone_prepare(double freq, double volume) {
    stream_tone_.set_tone(freq, volume);
}

void StreamBackend::sidetone_on(double freq, double volume) {
    stream_tone_.set_tone(freq, volume);
    stream_tone_.on();
}

void StreamBackend::sidetone_off() { stream_tone_.off(); }

void StreamBackend::close() noexcept { stream_tone_.close(); }

}  // namespace cw
