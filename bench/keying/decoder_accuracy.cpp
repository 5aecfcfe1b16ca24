// Character error rate of the adaptive Decoder and, fed the very same key moments, of libcw's
// adaptive receiver, on synthetic fists: steady keying at three jitter levels (three speeds,
// four dah/dit ratios each), and speed steps mid-text. Fixed seeds: every run prints the same
// table.
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fist.h"
#include "receivers.h"
#include "score.h"

namespace {

using namespace cw_bench;

constexpr std::size_t WORDS = 300;
// A step counts as recovered when the clean run begins within this many elements and the
// receiver sent no erase signal.
constexpr int RECOVERY_LIMIT = 60;

// One receiver's figures for one case; recovery stays empty when the clean run never begins and is
// then printed as "never".
struct Result {
    double cer = 0;
    int erase_signals = 0;
    std::optional<int> recovery;
};

struct Row {
    Result ours;
    Result libcw;
};

// The text is keyed once, and the same key events go to both receivers, so any difference comes
// from the receivers alone.
Row run_case(const std::string& text, const Fist& fist, unsigned seed) {
    std::mt19937 rng(seed);
    const Keyed keyed = key_text(text, fist, rng);
    const std::vector<int> elements = element_counts(text);
    const auto result = [&](Receiver& receiver) {
        // Each call of the lambda builds its Result from the receiver's printed text and its erase
        // signal count after keying.
        key(receiver, keyed.events);
        const Score s = score(text, receiver.printed, keyed.step_char, elements);
        return Result{s.cer, receiver.erase_signals, s.recovery};
    };
    DecoderReceiver ours(fist.wpm);
    LibcwReceiver libcw(static_cast<int>(fist.wpm));
    return {result(ours), result(libcw)};
}

bool recovered(const Result& r) {
    // All three conditions must hold: no erase signal, a recovery that happened, and one within
    // RECOVERY_LIMIT elements.
    return r.erase_signals == 0 && r.recovery && *r.recovery <= RECOVERY_LIMIT;
}

std::string recovery(const Result& r) { return r.recovery ? std::to_string(*r.recovery) : "never"; }

void print_row(const std::string& name, const Row& row, bool step) {
    std::printf(" %-22s | %7.2f%%  %7.2f%% | %7d  %7d |", name.c_str(), row.ours.cer * 100,
                row.libcw.cer * 100, row.ours.erase_signals, row.libcw.erase_signals);
    if (step) std::printf(" %8s  %8s", recovery(row.ours).c_str(), recovery(row.libcw).c_str());
    std::printf("\n");
}

}  // namespace

int main() {
    std::mt19937 text_rng(2024);
    const std::string text = traffic_text(WORDS, text_rng);
    std::printf(
        "Decoder against libcw: %zu words, %zu characters. Jitter = s.d. of every mark and "
        "space in dits; steady rows are means over 10/20/30 WPM and dah/dit 2.5/3/3.5/4. Steps "
        "change speed at the middle word, dah/dit 3, 10%% jitter; recovery = elements keyed "
        "after the step before %zu characters in a row decode right (recovered: within %d "
        "elements and no erase signal)\n\n",
        WORDS, text.size(), RUN, RECOVERY_LIMIT);
    std::printf(" %-22s |      CER          |  erase signals  |  recovery\n", "");
    std::printf(" %-22s | Decoder    libcw  | Decoder   libcw | Decoder     libcw\n", "case");

    // Incremented for every case, so each case keys with its own timing while every run still
    // prints the same table.
    unsigned seed = 1;
    Row jitter25;
    for (const double jitter : {0.0, 0.10, 0.25}) {
        Row sum;
        int n = 0;
        for (const double wpm : {10.0, 20.0, 30.0}) {
            for (const double ratio : {2.5, 3.0, 3.5, 4.0}) {
                // The Fist gets speed, dah/dit ratio and jitter, in that order.
                const Row row = run_case(text, {wpm, ratio, jitter}, seed++);
                sum.ours.cer += row.ours.cer;
                sum.libcw.cer += row.libcw.cer;
                sum.ours.erase_signals += row.ours.erase_signals;
                sum.libcw.erase_signals += row.libcw.erase_signals;
                ++n;
            }
        }
        // Only the error rate is averaged over the 12 cases; the erase signal counts stay summed.
        sum.ours.cer /= n;
        sum.libcw.cer /= n;
        // Rounding turns a jitter such as 0.10 into exactly 10, shown as "jitter 10%".
        print_row("jitter " + std::to_string(static_cast<int>(jitter * 100 + 0.5)) + "%", sum,
                  false);
        // After the loop this holds the last jitter level, 0.25.
        jitter25 = sum;
    }

    struct Step {
        double from, to;
    };
    int ours_recovered = 0, libcw_recovered = 0, steps = 0;
    for (const Step step : {Step{15, 25}, Step{15, 30}, Step{15, 45}, Step{30, 10}}) {
        // The fourth field is the ratio of the speeds, e.g. 15 to 45 WPM passes 3.0.
        const Row row = run_case(text, {step.from, 3.0, 0.10, step.to / step.from}, seed++);
        char name[32];
        std::snprintf(name, sizeof name, "step %.0f->%.0f WPM", step.from, step.to);
        print_row(name, row, true);
        // The bool adds 1 for a recovered step and 0 otherwise.
        ours_recovered += recovered(row.ours);
        libcw_recovered += recovered(row.libcw);
        ++steps;
    }

    std::printf("\njitter 25%%: decoder CER %.2f%% libcw CER %.2f%%\n", jitter25.ours.cer * 100,
                jitter25.libcw.cer * 100);
    std::printf("speed steps: decoder recovered %d of %d, libcw recovered %d of %d\n",
                ours_recovered, steps, libcw_recovered, steps);
}
