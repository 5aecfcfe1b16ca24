#pragma once

#include <filesystem>
#include <memory>

#include "audio/audio_backend.h"

namespace cw {

// The stream when it can be opened; otherwise the system's sound-file player (Windows,
// macOS) or the silent backend, with a "[PLAYER]" line saying why.
std::unique_ptr<AudioBackend> make_default_backend(const std::filesystem::path& tmp);

}  // namespace cw
