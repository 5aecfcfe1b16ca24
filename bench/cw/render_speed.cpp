// How many times faster than real time build_samples renders one full 130-character chunk at
// the stream's 44100 samples per second, on one core (thread CPU time), with wall time beside.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cw/synth.h"

namespace {

// One maximal chunk: 130 characters of ordinary net traffic.
const std::string MESSAGE =
    "CQ CQ DE DL2ABC/P UR RST 599 5NN NAME IS HANS QTH NR MUNICH WX SUNNY ES 22C "
    "RIG IC-7300 ANT DIPOLE TNX FER QSO HPE CU AGN 73 <SK>.";
constexpr int STREAM_RATE = 44100;
constexpr int ROUNDS = 300;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void measure(double wpm) {
    std::size_t samples = 0;
    volatile std::int16_t sink = 0;
    cw::build_samples(MESSAGE, wpm, std::nullopt, 600, 0.6, STREAM_RATE);  // warm-up
    const double cpu0 = thread_cpu_seconds();
    const double wall0 = wall_seconds();
    for (int i = 0; i < ROUNDS; ++i) {
        const cw::Samples out =
            cw::build_samples(MESSAGE, wpm, std::nullopt, 600, 0.6, STREAM_RATE);
        samples = out.size();
        sink = out[samples / 2];
    }
    const double cpu = (thread_cpu_seconds() - cpu0) / ROUNDS;
    const double wall = (wall_seconds() - wall0) / ROUNDS;
    const double audio = static_cast<double>(samples) / STREAM_RATE;
    std::printf(
        "%4.0f WPM  %6.1f s audio  %7.3f ms CPU  %7.3f ms wall  %9.0fx real time (CPU)  %9.0fx "
        "(wall)\n",
        wpm, audio, cpu * 1e3, wall * 1e3, audio / cpu, audio / wall);
    (void)sink;
}

}  // namespace

int main() {
    std::printf(
        "build_samples, %zu-character message at %d samples/s, %d rounds each; target >= 2000x\n",
        MESSAGE.size(), STREAM_RATE, ROUNDS);
    for (const double wpm : {15.0, 20.0, 30.0}) measure(wpm);
}
