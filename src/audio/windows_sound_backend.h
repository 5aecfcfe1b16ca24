#pragma once
// Windows without the stream: messages through PlaySound, which returns once the file has
// played, and the sidetone as a 0.2 s WAV file looping asynchronously.

#include <optional>
#include <utility>

#include "audio/file_backend.h"

namespace cw {

class WindowsSoundBackend : public FileBackend {
public:
    using FileBackend::FileBackend;

    void halt() noexcept override;
    void sidetone_on(double freq, double volume) override;
    void sidetone_off() override;
    std::string sidetone_backend() const override { return "slow (PlaySound)"; }

protected:
    void _play_file(const std::filesystem::path& path, double seconds,
                    const std::atomic<bool>& stop) override;

private:
    // Window thread only.
    std::optional<std::pair<double, double>> _side_key;  // (pitch, volume to two decimals)
    bool _side_on = false;
};

}  // namespace cw
