/*
 * Ignores the message file and hands its length and the stop flag to wait_out.
 */
#include "audio/silent_backend.h"

#include "audio/wait_out.h"

namespace cw {

void SilentBackend::_play_file(const std::filesystem::path&, double seconds,
                               const std::atomic<bool>& stop) {
    wait_out(seconds, stop);
}

}  // namespace cw
