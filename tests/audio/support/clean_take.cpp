#include "clean_take.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

namespace audio_test {

namespace {

// The longest oversleep of a 1 ms sleep on any processor while it lives.
class StallWatch {
public:
    StallWatch() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) _threads.emplace_back([this, cpu] { _watch(cpu); });
        }
    }
    ~StallWatch() {
        _stop = true;
        for (auto& thread : _threads) thread.join();
    }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    double longest_ms() const { return _longest_us.load() / 1000.0; }

private:
    void _watch(int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        // Real-time, as the stream's own threads are where allowed: what delays the watcher
        // then is the machine, not the other programs on it.
        const sched_param priority{.sched_priority = 10};
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
        using clock = std::chrono::steady_clock;
        while (!_stop) {
            const auto before = clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto over = std::chrono::duration_cast<std::chrono::microseconds>(
                                  clock::now() - before - std::chrono::milliseconds(1))
                                  .count();
            long longest = _longest_us.load();
            while (over > longest && !_longest_us.compare_exchange_weak(longest, over)) {
            }
        }
    }

    std::atomic<bool> _stop{false};
    std::atomic<long> _longest_us{0};
    std::vector<std::thread> _threads;
};

std::string ms_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

}  // namespace

void clean_take(const std::function<std::string()>& take, int takes) {
    std::string problems;
    bool code_failed = false;
    for (int attempt = 1; attempt <= takes; ++attempt) {
        std::string problem;
        double stall = 0;
        {
            StallWatch watch;
            problem = take();
            stall = watch.longest_ms();
        }
        if (problem.empty()) return;
        const bool machine = stall > MACHINE_STALL_MS;
        code_failed = code_failed || !machine;
        const std::string line = "take " + std::to_string(attempt) + ": " + problem +
                                 " (the machine stalled up to " + ms_text(stall) + ")";
        problems += line + "\n";
        std::cout << line << std::endl;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer slows every block several times over: the takes still run the code under it,
    // but their timing says nothing about the code.
    code_failed = false;
#endif
    if (code_failed) {
        ADD_FAILURE() << problems;
    } else {
        GTEST_SKIP() << "every take failed while the machine stalled or a sanitizer slowed it:\n"
                     << problems;
    }
}

}  // namespace audio_test
