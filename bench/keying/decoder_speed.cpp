// The Decoder's cost per keyed element on one core (thread CPU time): key_down and key_up
// alone, and with the 20 ms ticks that close letters and words while the key rests. With
// callbacks wired as the window wires them, every element also formats its debug line.
#include <time.h>

#include <cstdio>
#include <random>
#include <string>

#include "fist.h"
#include "keying/decoder.h"

namespace {

using namespace cw_bench;

constexpr int ROUNDS = 20;
constexpr std::int64_t POLL_US = 20000;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Nanoseconds per element over ROUNDS passes of the whole stream.
double ns_per_element(const Keyed& keyed, bool wired, bool ticks) {
    std::size_t sink = 0;
    const double start = thread_cpu_seconds();
    for (int round = 0; round < ROUNDS; ++round) {
        cw::Decoder dec(20);
        if (wired) {
            dec.on_text = [&](const std::string& s) { sink += s.size(); };
            dec.on_debug = [&](const std::string& s) { sink += s.size(); };
            dec.on_element = [&](const std::string& e, double, double) { sink += e.size(); };
            dec.on_letter = [&](const std::string& p, const std::string&) { sink += p.size(); };
            dec.on_erase = [&] { ++sink; };
        }
        std::int64_t next = keyed.events.front().us;
        for (const KeyEvent& e : keyed.events) {
            for (; ticks && next < e.us; next += POLL_US)
                dec.tick(static_cast<double>(next) * 1e-6);
            if (e.down) {
                dec.key_down(static_cast<double>(e.us) * 1e-6);
            } else {
                dec.key_up(static_cast<double>(e.us) * 1e-6);
            }
        }
        sink += dec.elems.size();
    }
    const double seconds = thread_cpu_seconds() - start;
    volatile std::size_t keep = sink;  // the callbacks' work must not be optimised away
    (void)keep;
    return seconds / (static_cast<double>(keyed.events.size() / 2) * ROUNDS) * 1e9;
}

}  // namespace

int main() {
    std::mt19937 rng(7);
    const std::string text = traffic_text(300, rng);
    const Keyed keyed = key_text(text, {20, 3.0, 0.10}, rng);
    std::printf("Decoder cost: %zu elements (300 words at 20 WPM, 10%% jitter), %d rounds\n",
                keyed.events.size() / 2, ROUNDS);
    std::printf("%-32s %10s %22s\n", "", "keys only", "with 20 ms ticks");
    for (const bool wired : {false, true}) {
        std::printf("%-32s %7.1f ns %16.1f ns   per element\n",
                    wired ? "all callbacks and debug lines" : "no callbacks",
                    ns_per_element(keyed, wired, false), ns_per_element(keyed, wired, true));
    }
}
