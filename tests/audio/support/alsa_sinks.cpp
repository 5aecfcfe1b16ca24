/*
 * Provides the sound outputs the audio tests play into and read back: scratch folders, ALSA
 * configuration files that ALSA_CONFIG_PATH points this process at, and a private PulseAudio
 * server run as child programs. The file sink routes the default PCM through a plug converter into
 * a file plugin that writes raw S16_LE mono 44100 beside a null device, and read_raw turns such a
 * file back into samples. PrivatePulse writes an ALSA configuration that sends the default PCM and
 * control to its own unix socket. start_server launches pulseaudio, polls pactl until it answers,
 * then starts a pacat keep-alive, and reports failure through _error instead of throwing. A
 * capture runs parec on a sink's monitor into capture.raw, which is read back once parec has been
 * ended.
 */
#include "alsa_sinks.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace audio_test {
namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::run;
using namespace std::chrono_literals;

fs::path scratch_folder() {
    std::string pattern = (fs::temp_directory_path() / "vandrel_audio_test_XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable buffer, and
    // the same string is then the created folder's name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

static void write_text(const fs::path& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement; a write failure is
    // not checked.
    std::ofstream(path) << text;
}

fs::path file_sink_config(const fs::path& dir, const fs::path& raw) {
    const fs::path config = dir / "filesink.conf";
    write_text(config,
               "pcm.nullsink { type null }\n"
               "pcm.filesink { type file slave.pcm \"nullsink\" file \"" +
                   raw.string() +
                   "\" format \"raw\" }\n"
                   "pcm.default { type plug slave { pcm \"filesink\" format S16_LE "
                   "channels 1 rate 44100 } }\n");
    return config;
}

fs::path missing_device_config(const fs::path& dir) {
    const fs::path config = dir / "nodevice.conf";
    write_text(config, "pcm.default { type hw card 99 }\n");
    return config;
}

// The final 1 overwrites any value already set, so the last configuration chosen before ALSA loads
// its configuration is the one used.
void use_alsa_config(const fs::path& config) { setenv("ALSA_CONFIG_PATH", config.c_str(), 1); }

Samples read_raw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as no bytes, which gives an empty result.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // Samples are little-endian byte pairs, and an odd trailing byte is dropped. For example,
    // bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF gives 0xFFFF, which becomes -1 as int16.
    Samples samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(lo | hi << 8);
    }
    return samples;
}

PrivatePulse::PrivatePulse(const fs::path& dir)
    : _dir(dir), _server("unix:" + (dir / "native").string()), _alsa_config(dir / "pulse.conf") {
    write_text(_alsa_config, "pcm.default { type pulse server \"" + _server +
                                 "\" }\nctl.default { type pulse server \"" + _server + "\" }\n");
    start_server();
}

void PrivatePulse::start_server() {
    // The error is cleared first, so after stop_server a restart reports only its own outcome.
    _error.clear();
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + _dir.string(),
                                          "HOME=" + _dir.string()};
    try {
        _server_process = std::make_unique<ChildProcess>(
            std::vector<std::string>{
                "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                "--disable-shm=yes", "--realtime=yes", "--high-priority=yes", "--log-target=stderr",
                "--log-level=error", "-L",
                "module-native-protocol-unix socket=" + (_dir / "native").string() +
                    " auth-anonymous=1",
                "-L", "module-null-sink sink_name=testsink rate=44100 channels=1 format=s16le"},
            env);
    } catch (const std::exception& e) {
        // A spawn failure is recorded instead of propagated; _keep_alive is left unstarted in that
        // case.
        _error = e.what();
        return;
    }
    const auto end = std::chrono::steady_clock::now() + 20s;
    // Polls every 100 ms. The server process is checked before the deadline, so a crashed server
    // is told apart from one that is only slow to answer.
    while (run({"pactl", "-s", _server, "info"}) != 0) {
        if (!_server_process->running()) {
            _error = "pulseaudio exited at start";
            return;
        }
        if (std::chrono::steady_clock::now() > end) {
            _error = "pulseaudio did not answer within 20 s";
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
    // Without a stream already running into the sink the first one stalls for a second or two.
    _keep_alive = std::make_unique<ChildProcess>(
        std::vector<std::string>{"pacat", "-s", _server, "-p", "-d", "testsink", "--format=s16le",
                                 "--rate=44100", "--channels=1", "--latency-msec=10", "/dev/zero"});
    // pacat gets two seconds to connect and start streaming; if it has exited by then, the start
    // counts as failed.
    std::this_thread::sleep_for(2s);
    if (!_keep_alive->running()) _error = "pacat keep-alive exited";
}

PrivatePulse::~PrivatePulse() {
    // The capture is ended before the server it records from.
    _capture.reset();
    stop_server();
}

void PrivatePulse::stop_server() {
    // The keep-alive stream is ended before the server it plays into.
    _keep_alive.reset();
    _server_process.reset();
}

void PrivatePulse::freeze_server() { _server_process->send_signal(SIGSTOP); }
void PrivatePulse::thaw_server() { _server_process->send_signal(SIGCONT); }

// A roomy record buffer: the capture need not be quick, only lose nothing while parec
// waits for a loaded machine.
void PrivatePulse::add_sink(const std::string& name) {
    // pactl's exit status is ignored, so a module that fails to load shows only when the sink is
    // used.
    run({"pactl", "-s", _server, "load-module", "module-null-sink", "sink_name=" + name,
         "rate=44100", "channels=1", "format=s16le"});
}

void PrivatePulse::set_default_sink(const std::string& name) {
    run({"pactl", "-s", _server, "set-default-sink", name});
}

void PrivatePulse::start_capture(const std::string& sink) {
    // parec's standard output, which is the raw recording, is written to capture.raw in the
    // private folder.
    _capture = std::make_unique<ChildProcess>(
        std::vector<std::string>{"parec", "-s", _server, "-d", sink + ".monitor", "--format=s16le",
                                 "--rate=44100", "--channels=1", "--raw", "--latency-msec=250"},
        std::vector<std::string>{}, _dir / "capture.raw");
}

Samples PrivatePulse::stop_capture() {
    // Ending parec first means the file holds everything recorded before it is read.
    _capture.reset();
    return read_raw(_dir / "capture.raw");
}

}  // namespace audio_test
