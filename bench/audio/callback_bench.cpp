// The stream callback's figures: its cost per 256-frame block with the sidetone sounding and
// a message mixed in, as a share of the block's 5.8 ms; the heap allocations it makes (none
// allowed: the program fails otherwise); and the delay from `on` to the first sounding
// sample, in samples at the callback, with the callback paced as the audio device paces it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "audio/stream_tone.h"
#include "audio/tone_mixer.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Every allocation of this program is counted. (GCC takes the replacement's free for a
// mismatch.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int RATE = cw::StreamTone::RATE;
constexpr unsigned long BLOCK = cw::StreamTone::FRAMES_PER_BUFFER;
constexpr double BLOCK_SECONDS = double(BLOCK) / RATE;

void BM_CallbackBlockSidetoneAndMessage(benchmark::State& state) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 1.0);
    mixer.on();
    std::vector<std::int16_t> message(RATE * 10);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = (i * 7919) % 40000 - 20000;
    std::vector<std::int16_t> out(BLOCK);
    mixer.render(out.data(), BLOCK);  // past the rise
    mixer.play_samples(message);
    std::size_t blocks = 0;
    for (auto _ : state) {
        mixer.render(out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
        if (++blocks % 1700 == 0) {  // the message lasts 1722 blocks
            state.PauseTiming();
            mixer.play_samples(message);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_CallbackBlockSidetoneAndMessage)->MinTime(1.0);

// A thread renders one block every 5.8 ms like the device's callback; the main thread keys
// down at random moments and reads where in the stream the sound begins.
void measure_on_delay(int presses) {
    using clock = std::chrono::steady_clock;
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 0.6);
    std::atomic<bool> running{true};
    std::atomic<std::int64_t> first_sound{-1};  // stream frame of the first sounding sample
    const auto t0 = clock::now() + std::chrono::milliseconds(20);
    const auto block = std::chrono::duration<double>(BLOCK_SECONDS);
    std::thread audio([&] {
        std::vector<std::int16_t> out(BLOCK);
        for (std::int64_t n = 0; running.load(); ++n) {
            std::this_thread::sleep_until(t0 +
                                          std::chrono::duration_cast<clock::duration>(n * block));
            mixer.render(out.data(), BLOCK);
            const auto it = std::find_if(out.begin(), out.end(), [](auto s) { return s != 0; });
            if (it != out.end() && first_sound.load() < 0) {
                first_sound.store(n * std::int64_t(BLOCK) + (it - out.begin()));
            }
        }
    });
    std::mt19937 random(1);
    std::vector<double> delays;
    for (int p = 0; p < presses; ++p) {
        std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 6000));
        first_sound.store(-1);
        const double position = std::chrono::duration<double>(clock::now() - t0).count() * RATE;
        mixer.on();
        while (first_sound.load() < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        delays.push_back(double(first_sound.load()) - position);
        mixer.off();
    }
    running = false;
    audio.join();
    std::sort(delays.begin(), delays.end());
    std::printf(
        "on() to first sounding sample at the callback over %d presses: median %.0f, 90%% %.0f, "
        "max %.0f samples (one block = %lu samples = %.1f ms; target: at most one block)\n",
        presses, delays[delays.size() / 2], delays[delays.size() * 9 / 10], delays.back(), BLOCK,
        BLOCK_SECONDS * 1000);
}

// Renders blocks through a sidetone rise and fall, a mixed message, a message alone and
// their ends, counting the heap allocations made meanwhile. Returns the count.
long allocations_in_callback() {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 0.8);
    std::vector<std::int16_t> out(BLOCK);
    const std::vector<std::int16_t> message(BLOCK * 20 + 17, 9000);
    long made = 0;
    for (int round = 0; round < 50; ++round) {
        mixer.play_samples(message);  // the writer's side may allocate; it is not counted
        round % 2 == 0 ? mixer.on() : mixer.off();
        const long before = allocations.load();
        for (int b = 0; b < 40; ++b) mixer.render(out.data(), BLOCK);
        made += allocations.load() - before;
    }
    std::printf(
        "heap allocations in 2000 callback blocks (sidetone rising and falling, "
        "messages mixed, alone and ending): %ld (target: 0)\n",
        made);
    return made;
}

// Prints each block's cost as a share of the block's length.
class ShareOfBlockReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const double cpu = run.GetAdjustedCPUTime() * 1e-9;  // seconds per block
            const double real = run.GetAdjustedRealTime() * 1e-9;
            std::printf(
                "callback, one %lu-frame block with sidetone and message mixing: %.2f us CPU = "
                "%.4f%% of the block's %.2f ms (wall clock %.2f us = %.4f%%; target < 1%%)\n",
                BLOCK, cpu * 1e6, 100 * cpu / BLOCK_SECONDS, BLOCK_SECONDS * 1e3, real * 1e6,
                100 * real / BLOCK_SECONDS);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ShareOfBlockReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    measure_on_delay(200);
    return allocations_in_callback() == 0 ? 0 : 1;
}
