// ThreadSanitizer cannot see the locking inside the uninstrumented sound libraries that
// PortAudio loads (ALSA and its PulseAudio plugin) and reports their own threads as racing.
// Races with a frame in our code are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon\n"
           "race:libpulse.so\n"
           "race:libasound_module_pcm_pulse\n"
           "race:libasound.so\n";
}
