/*
 * On Linux, installs do-nothing handlers for ALSA's error messages and JACK's error and
 * information messages; on other platforms the call does nothing.
 */
#include "audio/quiet_probe.h"

#if defined(__linux__)
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#endif

namespace cw {

#if defined(__linux__)

namespace {

void ignore_alsa(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack(const char*) {}

}  // namespace

void quiet_sound_library_probes() {
    snd_lib_error_set_handler(ignore_alsa);
    jack_set_error_function(ignore_jack);
    jack_set_info_function(ignore_jack);
}

#else

void quiet_sound_library_probes() {}

#endif

}  // namespace cw
