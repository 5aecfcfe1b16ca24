#pragma once
// Messages as WAV files: RIFF PCM, mono, 16-bit little-endian, RATE samples per second.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cw/synth.h"

namespace cw {

// A complete WAV file stating RATE, so only samples built at RATE belong in it.
std::vector<std::uint8_t> _wav_bytes(const Samples& samples);

struct Wav {
    std::vector<std::uint8_t> bytes;
    double seconds;
};

Wav build_wav(std::string_view text, double wpm = 15, std::optional<double> fwpm = std::nullopt,
              double freq = 600, double volume = 0.6);

}  // namespace cw
