// Builds the coverage report of a generated one-million-line capture (10 tents, repeaters,
// one line in five a send) and prints the report time and the peak resident memory.
//   coverage_bench [lines] [--save-capture FILE] [--save-report FILE]
// The saved files let a change to the reader be checked for an unchanged report.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "coverage/coverage_report.h"

namespace {

// Offsets count from 08:00 on the first day, so second 57600 gives day_second 86400, which rolls
// over to the next day at 00:00:00.
std::string stamp(long second) {
    const long day_second = 8 * 3600 + second;
    char text[64];
    std::snprintf(text, sizeof text, "2026-05-%02ld %02ld:%02ld:%02ld", 1 + day_second / 86400,
                  day_second / 3600 % 24, day_second / 60 % 60, day_second % 60);
    return text;
}

// The fixed seed gives the same capture on every run, so reports saved before and after a change
// to the reader can be compared.
std::string capture(long lines) {
    std::mt19937 random(7);
    // Index 0, the empty path, gets 0 hops, index 3 gets 2 hops, and every other index gets 1.
    const char* paths[] = {"", "a1", "b2", "a1c3", "d4"};
    std::string log;
    log.reserve(static_cast<std::size_t>(lines) * 150);
    log += stamp(0) + "  === routing log started  channel=1 name='Race' ===\n";
    long written = 1;
    long sequence = 0;
    while (written < lines) {
        // Dividing by 8 stamps about eight lines per second; an RX pair can overshoot the
        // requested count by one line.
        const long second = written / 8;
        const int tent = static_cast<int>(random() % 10);
        const std::string wire = "v1|T" + std::to_string(tent) + "|" + std::to_string(++sequence) +
                                 "|" + std::to_string(second) + "|IN|Tent " + std::to_string(tent);
        if (random() % 5 == 0) {
            log += stamp(second) + "  [TX] channel=1 | msg='" + wire + "'\n";
            ++written;
            continue;
        }
        const int path = static_cast<int>(random() % 5);
        const int hops = path == 0 ? 0 : (path == 3 ? 2 : 1);
        // SNR ranges from −15.0 to 14.9 in 0.1 steps and RSSI from −120 to −61.
        const double snr = -15.0 + static_cast<double>(random() % 300) / 10.0;
        const int rssi = -120 + static_cast<int>(random() % 60);
        const std::string message = "Tent " + std::to_string(tent) + ": " + wire;
        char fields[200];
        std::snprintf(fields, sizeof fields,
                      "'snr': %.1f, 'rssi': %d, 'path': '%s', 'path_len': %d", snr, rssi,
                      paths[path], hops);
        // std::to_string prints the SNR with six decimals here, while the RAW line below prints
        // one decimal through %.1f.
        log += stamp(second) + "  [RX] snr=" + std::to_string(snr) + " | msg='" + message + "'\n";
        log += stamp(second) + "  [RX-RAW] {" + fields + ", 'message': '" + message +
               "', 'msg_hash': " + std::to_string(sequence) + "}\n";
        written += 2;
    }
    return log;
}

bool save(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Returns false if opening or writing failed, because the stream state after the flush
    // reflects either failure.
    return static_cast<bool>(out.flush());
}

struct Options {
    long lines = 1'000'000;
    const char* capture_path = nullptr;
    const char* report_path = nullptr;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A flag given as the last argument has no value, fails this test and the digit test, and
        // so makes parse return false.
        if ((arg == "--save-capture" || arg == "--save-report") && i + 1 < argc) {
            (arg == "--save-capture" ? options.capture_path : options.report_path) = argv[++i];
        } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos) {
            options.lines = std::atol(argv[i]);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: coverage_bench [lines] [--save-capture FILE] [--save-report FILE]\n");
        return 2;
    }
    const long lines = options.lines;
    const std::string log = capture(lines);
    // Both clocks start after the capture has been generated, so only building the report is
    // timed.
    const std::clock_t cpu_start = std::clock();
    const auto start = std::chrono::steady_clock::now();
    const std::string report = mesh_sync::build_coverage_report(
        log, "bench", std::vector<std::string>{"T0", "T9", "T10"}, "T0");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("capture: %ld lines, %.1f MB\n", lines, static_cast<double>(log.size()) / 1e6);
    std::printf("report time: %.2f s wall, %.2f s CPU (target < 3 s)\n", seconds, cpu);
    std::printf(
        "peak resident memory: %.0f MB (target < 500 MB; the capture text itself included)\n",
        static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("report: %zu lines\n",
                static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n') + 1));
    // Each file is saved only when its flag was given, and the first failed write ends the program
    // with status 1.
    for (const auto& [path, text] :
         {std::pair{options.capture_path, &log}, {options.report_path, &report}}) {
        if (path != nullptr && !save(path, *text)) {
            std::fprintf(stderr, "cannot write %s\n", path);
            return 1;
        }
    }
    return 0;
}
