#pragma once
// Opening the audio device takes a good part of a second (PortAudio probes every ALSA and
// JACK device), so the player is made on a thread of its own beside the toolkit's start-up.

#include <future>
#include <memory>

#include "audio/player.h"

namespace vandrel {

inline std::future<std::unique_ptr<cw::Player>> start_player() {
    return std::async(std::launch::async, [] { return std::make_unique<cw::Player>(); });
}

}  // namespace vandrel
