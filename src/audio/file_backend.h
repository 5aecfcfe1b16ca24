#pragma once
// Backends that play each message as a WAV file (22050 samples per second) written to the
// player's temporary folder as msg0.wav .. msg3.wav in turn; without a folder no file is
// written and the backend is handed an empty path.

#include <filesystem>

#include "audio/audio_backend.h"

namespace cw {

class FileBackend : public AudioBackend {
public:
    explicit FileBackend(std::filesystem::path tmp) : _tmp(std::move(tmp)) {}

    void play(const Job& job, const std::atomic<bool>& stop) final;

protected:
    // Plays the written file of `seconds` length; returns early once `stop` is set.
    virtual void _play_file(const std::filesystem::path& path, double seconds,
                            const std::atomic<bool>& stop) = 0;

    const std::filesystem::path _tmp;

private:
    unsigned _n = 0;  // message files written so far; worker thread only
};

// Writes the bytes to the file, replacing what it held. Throws when that fails.
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace cw
