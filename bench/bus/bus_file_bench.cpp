// Lines per second through one bus file shared by 4 writer and 4 reader processes, and how
// long a line takes from send() to a reader's on_receive. A flood phase measures throughput;
// a paced phase (one line per writer every 10 ms) measures the delay a station sees normally.
// The reference is a plain loop of O_APPEND writes on one open descriptor in this process.
//
//   bench_bus_file [lines per writer in the flood, default 20000]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "transports/fake_mesh.h"

namespace {

// Each reader waits for WRITERS times the lines per writer, because every reader must see every
// writer's lines.
constexpr int WRITERS = 4;
constexpr int READERS = 4;
// Handed to every FakeMesh station and printed as the poll period; print_delays adds 10 ms to it
// for the median target, giving 210 ms.
constexpr double POLL = 0.2;
// Readers compare everything after the second space with this exact string, so a line whose tail
// differs in any byte counts as torn.
const std::string PADDING(48, 'p');  // a line about the size of a check-in line

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: one clock for every process

// Writers stamp the send time with this and readers subtract it from the arrival time, so both
// sides must use this same function.
double now_seconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// What one reader process writes to its result file and read_result reads back in the parent.
struct ReaderResult {
    std::vector<double> delays;
    long torn = 0;
    // Arrival time of the reader's last line, torn or not; run_phase takes the latest over all
    // readers as the phase's end.
    double last_arrival = 0;
    double cpu_seconds = 0;  // the whole reader process, its reader thread nearly all of it
};

double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A reader process: tails the bus until it has every line, then writes its delays to `out`.
[[noreturn]] void run_reader(const std::filesystem::path& bus, const std::filesystem::path& out,
                             const std::filesystem::path& ready, long expected) {
    // Reserving the full count up front keeps push_back from reallocating inside the receive
    // callback in the middle of the run.
    std::vector<double> delays;
    delays.reserve(static_cast<std::size_t>(expected));
    long torn = 0;
    double last_arrival = 0;
    // Atomic because the loop below reads it while the callback increments it; delays, torn and
    // last_arrival are read only after stop().
    std::atomic<long> received{0};
    mesh_sync::FakeMesh station(bus, POLL);
    station.on_receive = [&](const std::string& received_line) {
        const double arrival = now_seconds();
        // "<writer> <sent at> <padding>", read in place: the bench's own parsing must not be
        // what delays the lines behind this one.
        const std::string_view line = received_line;
        // Example: "2 12.345678901 ppp…" gives first 1 and second 14, and sent_at is parsed from
        // the characters between them.
        const auto first = line.find(' ');
        const auto second = line.find(' ', first + 1);
        double sent_at = 0;
        if (first == std::string_view::npos || second == std::string_view::npos ||
            line.substr(second + 1) != PADDING ||
            std::from_chars(line.data() + first + 1, line.data() + second, sent_at).ec !=
                std::errc{}) {
            // A torn line still counts toward received but adds no delay, so that reader's
            // delivered count falls short of the expected total.
            ++torn;
        } else {
            delays.push_back(arrival - sent_at);
        }
        last_arrival = arrival;
        ++received;
    };
    station.start();
    // The ready file is written only after start(), and the parent forks no writer until every
    // reader's file exists, so no reader joins late.
    std::ofstream(ready) << "ready";
    // The 120 s limit lets a reader that never gets every line still finish and report; the
    // shortfall then shows in delivered.
    const double deadline = now_seconds() + 120;
    while (received < expected && now_seconds() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    station.stop();
    {
        std::ofstream file(out);
        file.precision(9);
        file << torn << ' ' << last_arrival << ' ' << process_cpu_seconds() << '\n';
        for (const double delay : delays) file << delay << '\n';
    }  // closed before _Exit, which runs no destructors
    // Leaving through _Exit keeps the forked child from returning into run_phase's loop and
    // forking processes of its own.
    std::_Exit(0);
}

[[noreturn]] void run_writer(const std::filesystem::path& bus, int writer, long lines,
                             double interval) {
    mesh_sync::FakeMesh station(bus, POLL);
    char stamp[64];
    for (long i = 0; i < lines; ++i) {
        // Writer number, send time and a trailing space, the layout the reader's parsing expects
        // in front of PADDING.
        std::snprintf(stamp, sizeof stamp, "%d %.9f ", writer, now_seconds());
        station.send(stamp + PADDING);
        // The flood passes 0 here, so its lines go out back to back.
        if (interval > 0) std::this_thread::sleep_for(std::chrono::duration<double>(interval));
    }
    std::_Exit(0);
}

ReaderResult read_result(const std::filesystem::path& path) {
    ReaderResult result;
    std::ifstream file(path);
    file >> result.torn >> result.last_arrival >> result.cpu_seconds;
    // Every line after the header is one delay, read until extraction fails.
    for (double delay = 0; file >> delay;) result.delays.push_back(delay);
    return result;
}

void wait_for_children(const std::vector<pid_t>& children) {
    for (const pid_t pid : children) ::waitpid(pid, nullptr, 0);
}

struct Phase {
    double seconds = 0;        // first send to the last line at the last reader
    double write_seconds = 0;  // first send to the end of the last writer
    long delivered = 0;
    long torn = 0;
    double reader_cpu_seconds = 0;
    std::vector<double> delays;
};

Phase run_phase(const std::filesystem::path& dir, long lines_per_writer, double interval) {
    const auto bus = dir / "bus.log";
    // Removing the old bus keeps the previous phase's lines from being counted as this phase's.
    std::filesystem::remove(bus);
    std::vector<pid_t> readers;
    for (int r = 0; r < READERS; ++r) {
        const auto ready = dir / ("ready" + std::to_string(r));
        // A ready file left from the previous phase would let the parent go on before this reader
        // had started.
        std::filesystem::remove(ready);
        const pid_t pid = ::fork();
        if (pid == 0) {
            run_reader(bus, dir / ("reader" + std::to_string(r)), ready,
                       WRITERS * lines_per_writer);
        }
        readers.push_back(pid);
        // Readers start one after another: the next fork waits until this reader has signalled
        // that it is tailing.
        while (!std::filesystem::exists(ready))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Taken before the writers are forked, so fork time counts toward both durations.
    const double began = now_seconds();
    std::vector<pid_t> writers;
    for (int w = 0; w < WRITERS; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) run_writer(bus, w, lines_per_writer, interval);
        writers.push_back(pid);
    }
    wait_for_children(writers);
    Phase phase;
    phase.write_seconds = now_seconds() - began;
    wait_for_children(readers);

    // Starting at began keeps the phase's duration at zero rather than negative when no reader
    // received a line.
    double last = began;
    for (int r = 0; r < READERS; ++r) {
        ReaderResult result = read_result(dir / ("reader" + std::to_string(r)));
        phase.torn += result.torn;
        phase.reader_cpu_seconds += result.cpu_seconds;
        phase.delivered += static_cast<long>(result.delays.size());
        last = std::max(last, result.last_arrival);
        phase.delays.insert(phase.delays.end(), result.delays.begin(), result.delays.end());
    }
    phase.seconds = last - began;
    // percentile expects the delays in ascending order.
    std::sort(phase.delays.begin(), phase.delays.end());
    return phase;
}

double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    // The index is floor(fraction × (n − 1)): with 1000 delays, 0.95 picks index 949 and 1.0 picks
    // the last, the maximum.
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

double reference_append_rate(const std::filesystem::path& dir, long lines) {
    const auto path = dir / "reference.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const std::string line = "0 0.000000000 " + PADDING + "\n";
    const double began = now_seconds();
    for (long i = 0; i < lines; ++i) {
        if (::write(fd, line.data(), line.size()) < 0) break;
    }
    const double seconds = now_seconds() - began;
    ::close(fd);
    return static_cast<double>(lines) / seconds;
}

void print_reader_cost(const Phase& phase) {
    // Dividing by at least 1 prints 0 rather than dividing by zero when nothing was delivered.
    std::printf(
        "  reader CPU: %.2f us per line delivered (transport and this bench's callback)\n",
        phase.reader_cpu_seconds / static_cast<double>(std::max(1L, phase.delivered)) * 1e6);
}

void print_delays(const Phase& phase) {
    std::printf(
        "  delivery delay: median %.1f ms, p95 %.1f ms, max %.1f ms  (target median < %.0f ms)\n",
        percentile(phase.delays, 0.5) * 1e3, percentile(phase.delays, 0.95) * 1e3,
        percentile(phase.delays, 1.0) * 1e3, (POLL + 0.010) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes atol return 0, which is raised to 1 line per writer.
    const long flood_lines = argc > 1 ? std::max(1L, std::atol(argv[1])) : 20000;
    const auto dir =
        std::filesystem::temp_directory_path() / ("bench_bus_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    const long total = WRITERS * flood_lines;
    const Phase flood = run_phase(dir, flood_lines, 0);
    // The reference writes as many lines as all flood writers together, so the two rates are
    // comparable.
    const double reference = reference_append_rate(dir, total);
    std::printf("bus file, %d writer processes x %ld lines, %d reader processes, poll %.1f s\n",
                WRITERS, flood_lines, READERS, POLL);
    std::printf(
        "  appended:  %.0f lines/s by the writers together (%.2f x one open descriptor's "
        "%.0f lines/s)\n",
        static_cast<double>(total) / flood.write_seconds,
        static_cast<double>(total) / flood.write_seconds / reference, reference);
    std::printf("  delivered: %.0f lines/s end to end, every line to all %d readers\n",
                static_cast<double>(total) / flood.seconds, READERS);
    std::printf("  lines: %ld of %ld delivered, %ld torn\n", flood.delivered, total * READERS,
                flood.torn);
    print_reader_cost(flood);
    print_delays(flood);

    constexpr long PACED_LINES = 300;
    constexpr double PACED_INTERVAL = 0.010;
    const Phase paced = run_phase(dir, PACED_LINES, PACED_INTERVAL);
    std::printf("paced, %d writers x %ld lines every %.0f ms, %d readers\n", WRITERS, PACED_LINES,
                PACED_INTERVAL * 1e3, READERS);
    std::printf("  lines: %ld of %ld delivered, %ld torn\n", paced.delivered,
                WRITERS * PACED_LINES * READERS, paced.torn);
    print_delays(paced);

    std::filesystem::remove_all(dir);
    // Exit status 0 needs both phases to have no torn lines and every line at every reader.
    const bool whole = flood.torn == 0 && paced.torn == 0 && flood.delivered == total * READERS &&
                       paced.delivered == WRITERS * PACED_LINES * READERS;
    return whole ? 0 : 1;
}
