#pragma once
// ALSA's default device for this process, chosen through ALSA_CONFIG_PATH before PortAudio
// first starts: a file sink for exact samples, a private PulseAudio null sink for real time,
// or a device that does not exist.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace audio_test {

constexpr int RATE = 44100;
using Samples = std::vector<std::int16_t>;

// A fresh private folder for one test process; removed by the caller.
std::filesystem::path scratch_folder();

// Every sample the stream writes goes, as S16_LE mono 44100, to `raw` (not paced: keep the
// stream open only briefly). Returns the configuration's path.
std::filesystem::path file_sink_config(const std::filesystem::path& dir,
                                       const std::filesystem::path& raw);

// A default device on a sound card that is not there.
std::filesystem::path missing_device_config(const std::filesystem::path& dir);

void use_alsa_config(const std::filesystem::path& config);

Samples read_raw(const std::filesystem::path& path);

// A private PulseAudio with a null sink "testsink" at 44100 mono, a keep-alive stream into it
// and ALSA's default device routed to the server's default sink (testsink unless changed), as
// on a desktop. Everything it starts ends with it.
class PrivatePulse {
public:
    explicit PrivatePulse(const std::filesystem::path& dir);
    ~PrivatePulse();

    // Empty once the server answers and the keep-alive runs; otherwise why not.
    const std::string& error() const { return _error; }
    const std::filesystem::path& alsa_config() const { return _alsa_config; }

    // Ends the server, as a desktop's sound server restart does, and starts it again on the
    // same socket with a new keep-alive; error() says whether it came back.
    void stop_server();
    void start_server();
    // Stops the server's process for a while (SIGSTOP) and lets it go on (SIGCONT): the
    // stream stops calling back without an error.
    void freeze_server();
    void thaw_server();

    // Another null sink like testsink, and the server's choice of default sink: what a
    // headset plugged in and chosen in the desktop's settings looks like.
    void add_sink(const std::string& name);
    void set_default_sink(const std::string& name);

    // Records the sink's monitor until stop_capture.
    void start_capture(const std::string& sink = "testsink");
    Samples stop_capture();

private:
    std::filesystem::path _dir;
    std::string _server;
    std::filesystem::path _alsa_config;
    std::string _error;
    std::unique_ptr<test_support::ChildProcess> _server_process, _keep_alive, _capture;
};

}  // namespace audio_test
