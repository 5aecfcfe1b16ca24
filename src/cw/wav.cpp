/*
 * Writes a 44-byte RIFF header for mono 16-bit PCM at RATE, followed by the samples, with every
 * number little-endian. build_wav renders the message with build_samples at RATE and pairs the
 * file with its duration.
 */
#include "cw/wav.h"

#include <string_view>

namespace cw {

namespace {

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    // Low byte first, as RIFF requires.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_tag(std::vector<std::uint8_t>& out, std::string_view tag) {
    out.insert(out.end(), tag.begin(), tag.end());
}

}  // namespace

std::vector<std::uint8_t> _wav_bytes(const Samples& samples) {
    constexpr std::uint32_t channels = 1;
    constexpr std::uint32_t bytes_per_sample = 2;
    const auto data_size = static_cast<std::uint32_t>(samples.size() * bytes_per_sample);

    std::vector<std::uint8_t> out;
    out.reserve(44 + data_size);
    put_tag(out, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    put_le(out, 36 + data_size, 4);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_le(out, 16, 4);  // PCM format chunk size
    put_le(out, 1, 2);   // PCM
    put_le(out, channels, 2);
    put_le(out, RATE, 4);
    // Bytes per second: 22050 × 1 × 2 = 44100.
    put_le(out, RATE * channels * bytes_per_sample, 4);
    put_le(out, channels * bytes_per_sample, 2);
    put_le(out, 8 * bytes_per_sample, 2);
    put_tag(out, "data");
    put_le(out, data_size, 4);
    // Casting to uint16 keeps the two's-complement bits, so the two bytes written are those of the
    // signed sample.
    for (const std::int16_t s : samples) put_le(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

Wav build_wav(std::string_view text, double wpm, std::optional<double> fwpm, double freq,
              double volume) {
    const Samples samples = build_samples(text, wpm, fwpm, freq, volume, RATE);
    // The duration is the sample count over RATE, e.g. 22050 samples give 1.0 s.
    return {_wav_bytes(samples), static_cast<double>(samples.size()) / RATE};
}

}  // namespace cw
