// The player on the real stream while its sound server is gone: how soon the loss is seen,
// the process's CPU and memory while the server stays away (the stream reopened every 2 s),
// how soon the stream is back once the server returns on the same socket, and whether the
// next message is heard whole. A private PulseAudio null sink stands in for the desktop's.
//   audio_sound_server_gone_bench [seconds gone, default 10]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "alsa_sinks.h"
#include "audio/player.h"
#include "signal_analysis.h"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double resident_mib() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * 4096.0 / (1 << 20);
}

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Seconds until `ready`, or -1 after `limit`.
double time_until(const std::function<bool()>& ready, std::chrono::seconds limit) {
    const auto t0 = clock_type::now();
    while (!ready()) {
        if (clock_type::now() - t0 > limit) return -1;
        std::this_thread::sleep_for(5ms);
    }
    return seconds_since(t0);
}

// Share of one core the process used over `seconds`.
double cpu_percent_over(double seconds) {
    const double cpu0 = cpu_seconds();
    const auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 100 * (cpu_seconds() - cpu0) / seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const double gone = argc > 1 ? std::atof(argv[1]) : 10;
    const auto dir = audio_test::scratch_folder();
    int status = 1;
    {
        audio_test::PrivatePulse pulse(dir);
        if (!pulse.error().empty()) {
            std::printf("no private PulseAudio: %s\n", pulse.error().c_str());
            std::filesystem::remove_all(dir);
            return 1;
        }
        audio_test::use_alsa_config(pulse.alsa_config());
        cw::Player player;
        std::printf("CPU with the stream running, idle: %.2f%% of one core over 5 s\n",
                    cpu_percent_over(5));
        const double rss_before = resident_mib();

        const auto killed = clock_type::now();
        pulse.stop_server();  // returns once the server has ended
        const double ended = seconds_since(killed);
        time_until([&] { return !player.no_sound().empty(); }, 5s);
        std::printf(
            "server gone: the loss seen %.0f ms after the kill (the server took %.0f ms "
            "to end): \"%s\"\n",
            seconds_since(killed) * 1000, ended * 1000, player.no_sound().c_str());
        std::printf("CPU while the server is gone: %.2f%% of one core over %.0f s\n",
                    cpu_percent_over(gone), gone);
        std::printf("resident memory: %.1f MiB before, %.1f MiB after %.0f s without a server\n",
                    rss_before, resident_mib(), gone);

        pulse.start_server();  // waits 2 s for its keep-alive
        const auto restarted = clock_type::now() - 2s;
        const double back = time_until([&] { return player.no_sound().empty(); }, 30s);
        std::printf("server back: the stream back %.1f s after the server started\n",
                    back < 0 ? -1 : seconds_since(restarted));

        pulse.start_capture();
        std::this_thread::sleep_for(300ms);
        std::promise<void> done;
        player.play("PARIS", 20, {}, 700, 0.5, [&] { done.set_value(); });
        done.get_future().wait_for(30s);
        std::this_thread::sleep_for(300ms);
        const std::string heard = audio_test::read_morse(pulse.stop_capture());
        std::printf("next message after the server came back: heard \"%s\"\n", heard.c_str());
        status = back >= 0 && heard == "PARIS" ? 0 : 1;
        player.close();
    }
    std::filesystem::remove_all(dir);
    return status;
}
