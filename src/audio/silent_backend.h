#pragma once
// No stream and no system sound player: the message file is written and its length waited
// out, so that queueing, stops and completion callbacks behave as with sound.

#include "audio/file_backend.h"

namespace cw {

class SilentBackend : public FileBackend {
public:
    using FileBackend::FileBackend;

    void halt() noexcept override {}  // the wait polls the stop signal

protected:
    void _play_file(const std::filesystem::path& path, double seconds,
                    const std::atomic<bool>& stop) override;
};

}  // namespace cw
