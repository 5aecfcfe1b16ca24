#include "audio/windows_sound_backend.h"

#include <mmsystem.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio/tone_table.h"
#include "cw/wav.h"

namespace cw {

void WindowsSoundBackend::_play_file(const std::filesystem::path& path, double,
                                     const std::atomic<bool>&) {
    // Synchronous: returns when the sound has played or another PlaySound call stopped it.
    if (!PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_NODEFAULT)) {
        throw std::runtime_error("PlaySound could not play " + path.string());
    }
}

void WindowsSoundBackend::halt() noexcept {
    // No sound name stops whatever this process is playing.
    PlaySoundW(nullptr, nullptr, 0);
}

void WindowsSoundBackend::sidetone_on(double freq, double volume) {
    if (_side_on) return;
    const double pitch = snap_pitch(freq);
    const std::pair key{pitch, std::round(volume * 100.0) / 100.0};
    const auto path = _tmp / "sidetone.wav";
    if (key != _side_key) {
        // 0.2 s holds whole cycles of any 5 Hz pitch, so the loop has no seam.
        const ToneTable table = make_tone_table(pitch, RATE);
        const double amp = 32767.0 * std::clamp(volume, 0.0, 1.0);
        Samples samples(table.values.size());
        std::transform(table.values.begin(), table.values.end(), samples.begin(),
                       [amp](double v) { return static_cast<std::int16_t>(amp * v); });
        write_file(path, _wav_bytes(samples));
        _side_key = key;
    }
    if (!PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP | SND_NODEFAULT)) {
        throw std::runtime_error("PlaySound could not loop " + path.string());
    }
    _side_on = true;
}

void WindowsSoundBackend::sidetone_off() {
    if (!_side_on) return;
    _side_on = false;
    halt();
}

}  // namespace cw
