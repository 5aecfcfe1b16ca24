#pragma once
// PortAudio probes every ALSA and JACK device when it starts; without a sound card or a JACK
// server the two libraries complain on standard error, about a hundred lines a start.

namespace cw {

// Turns those libraries' own error and information messages off; PortAudio's results still
// say which device is in use or why there is none.
void quiet_sound_library_probes();

}  // namespace cw
