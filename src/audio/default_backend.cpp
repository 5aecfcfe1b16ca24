/*
 * Chooses the player's audio backend once. It tries to open the PortAudio stream backend, and if
 * constructing it throws, it logs the reason and falls back to the compile-time platform backend:
 * Windows sound, afplay on macOS, or silence elsewhere.
 */
#include "audio/default_backend.h"

#include <exception>

#include "audio/player_log.h"
#include "audio/stream_backend.h"

#if defined(_WIN32)
#include "audio/windows_sound_backend.h"
using FallbackBackend = cw::WindowsSoundBackend;
#elif defined(__APPLE__)
#include "audio/afplay_backend.h"
using FallbackBackend = cw::AfplayBackend;
#else
#include "audio/silent_backend.h"
using FallbackBackend = cw::SilentBackend;
#endif

namespace cw {

std::unique_ptr<AudioBackend> make_default_backend(const std::filesystem::path& tmp) {
    try {
        auto stream = std::make_unique<StreamBackend>();
        player_log("[PLAYER] PortAudio stream: " + stream->stream().description());
        return stream;
    } catch (const std::exception& e) {
        player_log(std::string("[PLAYER] PortAudio sidetone unavailable: ") + e.what());
    }
    return std::make_unique<FallbackBackend>(tmp);
}

}  // namespace cw
