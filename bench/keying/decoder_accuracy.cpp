// Character error rate of the adaptive Decoder and, fed the very same key moments, of libcw's
// adaptive receiver, on synthetic fists: three speeds, three jitter levels, dah/dit ratios
// 2.5 to 4, and speed steps mid-text. Fixed seeds: every run prints the same table.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fist.h"
#include "receivers.h"
#include "score.h"

namespace {

using namespace cw_bench;

constexpr std::size_t WORDS = 300;

struct Row {
    Score ours;
    Score libcw;
    int erase_signals;
};

Row run_case(const std::string& text, const Fist& fist, unsigned seed) {
    std::mt19937 rng(seed);
    const Keyed keyed = key_text(text, fist, rng);
    const std::vector<int> elements = element_counts(text);

    DecoderReceiver ours(fist.wpm);
    key(ours, keyed.events);
    LibcwReceiver libcw(static_cast<int>(fist.wpm));
    key(libcw, keyed.events);
    return {score(text, ours.printed, keyed.step_char, elements),
            score(text, libcw.printed, keyed.step_char, elements), ours.erase_signals};
}

std::string recovery(const Score& s) {
    if (!s.recovery) return "never";
    return std::to_string(*s.recovery);
}

}  // namespace

int main() {
    std::mt19937 text_rng(2024);
    const std::string text = traffic_text(WORDS, text_rng);
    std::printf(
        "Decoder accuracy: %zu words, %zu characters; jitter = s.d. of every mark and space "
        "in dits; recovery = elements keyed after the speed step before %zu characters in a "
        "row decode right\n\n",
        WORDS, text.size(), RUN);
    std::printf(
        " WPM  dah/dit  jitter  step  |  CER Decoder  CER libcw  |  erase  |  recovery "
        "Decoder  libcw\n");

    unsigned seed = 1;
    double sums[3][2] = {};
    int counts[3] = {};
    const double jitters[] = {0.0, 0.10, 0.25};
    for (const double wpm : {10.0, 20.0, 30.0}) {
        for (int j = 0; j < 3; ++j) {
            for (const double ratio : {2.5, 3.0, 3.5, 4.0}) {
                const Row row = run_case(text, {wpm, ratio, jitters[j]}, seed++);
                std::printf(" %3.0f  %7.1f  %5.0f%%     -  |  %10.2f%%  %8.2f%%  |  %5d  |\n", wpm,
                            ratio, jitters[j] * 100, row.ours.cer * 100, row.libcw.cer * 100,
                            row.erase_signals);
                sums[j][0] += row.ours.cer;
                sums[j][1] += row.libcw.cer;
                ++counts[j];
            }
        }
    }
    std::printf("\n");
    for (const double wpm : {10.0, 20.0, 30.0}) {
        for (const double step : {0.67, 2.0}) {
            for (int j = 0; j < 3; ++j) {
                const Row row = run_case(text, {wpm, 3.0, jitters[j], step}, seed++);
                std::printf(
                    " %3.0f  %7.1f  %5.0f%%  %4.2gx  |  %10.2f%%  %8.2f%%  |  %5d  |  %16s  %5s\n",
                    wpm, 3.0, jitters[j] * 100, step, row.ours.cer * 100, row.libcw.cer * 100,
                    row.erase_signals, recovery(row.ours).c_str(), recovery(row.libcw).c_str());
            }
        }
    }
    std::printf(
        "\nJitter relative to each mark's and space's own length (a dah varies 3x as much):\n");
    for (const double wpm : {10.0, 20.0, 30.0}) {
        for (int j = 1; j < 3; ++j) {
            const Row row = run_case(text, {wpm, 3.0, jitters[j], 1.0, true}, seed++);
            std::printf(" %3.0f  %7.1f  %4.0f%%r     -  |  %10.2f%%  %8.2f%%  |  %5d  |\n", wpm,
                        3.0, jitters[j] * 100, row.ours.cer * 100, row.libcw.cer * 100,
                        row.erase_signals);
        }
    }
    std::printf("\nMean CER over speeds and ratios, steady speed, jitter in dits:\n");
    for (int j = 0; j < 3; ++j) {
        std::printf("  jitter %3.0f%%:  Decoder %6.2f%%   libcw %6.2f%%\n", jitters[j] * 100,
                    sums[j][0] / counts[j] * 100, sums[j][1] / counts[j] * 100);
    }
}
