/*
 * Renders each job to WAV bytes and hands the file to the subclass's _play_file. The file names
 * cycle through four slots, so a slot is written again only on every fourth message.
 */
#include "audio/file_backend.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include "cw/wav.h"

namespace cw {

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream is closed before the check so that a failed final flush also throws.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void FileBackend::play(const Job& job, const std::atomic<bool>& stop) {
    const Wav wav = build_wav(job.text, job.wpm, job.fwpm, job.freq, job.volume);
    if (_tmp.empty()) {
        _play_file({}, wav.seconds, stop);  // no folder for the file: only its length counts
        return;
    }
    const auto path = _tmp / ("msg" + std::to_string(_n % 4) + ".wav");
    write_file(path, wav.bytes);
    // The counter advances only after a successful write, so a failed write reuses the same slot.
    ++_n;
    _play_file(path, wav.seconds, stop);
}

}  // namespace cw
