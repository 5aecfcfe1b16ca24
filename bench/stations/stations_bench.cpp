// Ten mesh-sync station processes on one bus file, each with the same 500-bib roster, take
// 2,000 scripted check-ins and check-outs between them (200 each, typed as fast as the
// pipes take them). Prints how long from the first typed line until every station's `dump`
// is the same, and how many lines the bus carried.
//
//   bench_stations [stations, default 10] [bibs, default 500] [edits, default 2000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using test_support::ChildProcess;

int argument(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

// Lines the station printed so far that start with `prefix`.
std::size_t count_lines(const ChildProcess& station, const std::string& prefix) {
    const auto lines = station.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return line.starts_with(prefix); }));
}

// The station's latest dump as one text, or "" while it has not answered.
std::string dump_of(ChildProcess& station, std::size_t bibs) {
    const std::size_t from = station.lines().size();
    station.write_line("dump");
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        const auto lines = station.lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i] != "end" || i - from < bibs) continue;
            std::string text;
            for (std::size_t row = i - bibs; row < i; ++row) text += lines[row] + "\n";
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const int station_count = argument(argc, argv, 1, 10);
    const int bibs = argument(argc, argv, 2, 500);
    const int edits = argument(argc, argv, 3, 2000);

    const auto dir = std::filesystem::temp_directory_path() /
                     ("vandrel_bench_stations_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream roster(dir / "roster.csv");
        roster << "Bib,Name\n";
        for (int bib = 1; bib <= bibs; ++bib) roster << bib << ",Runner " << bib << "\n";
    }
    const std::string bus = (dir / "bus.log").string();
    std::vector<std::unique_ptr<ChildProcess>> stations;
    for (int i = 0; i < station_count; ++i) {
        const std::string id = "S" + std::to_string(i);
        stations.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{MESH_SYNC_BIN, "--station", id, "--roster",
                                     (dir / "roster.csv").string(), "--bus", bus}));
    }
    for (auto& station : stations) {
        if (!station->wait_for_line("station ", std::chrono::seconds(30))) {
            std::fprintf(stderr, "a station did not start\n");
            return 1;
        }
    }

    // Each edit checks a random runner in or out at a station in turn.
    std::mt19937 random(22);
    std::uniform_int_distribution<int> pick_bib(1, bibs);
    const auto start = Clock::now();
    for (int edit = 0; edit < edits; ++edit) {
        const std::string verb = random() % 4 == 0 ? "out " : "in ";
        stations[static_cast<std::size_t>(edit % station_count)]->write_line(
            verb + std::to_string(pick_bib(random)));
    }
    // Every station has made its own edits once it has confirmed each of them.
    for (int i = 0; i < station_count; ++i) {
        const std::size_t own =
            static_cast<std::size_t>(edits / station_count + (i < edits % station_count ? 1 : 0));
        while (count_lines(*stations[static_cast<std::size_t>(i)], "-> ") < own) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const double typed = std::chrono::duration<double>(Clock::now() - start).count();

    double agreed = -1;
    int rounds = 0;
    while (std::chrono::duration<double>(Clock::now() - start).count() < 300) {
        ++rounds;
        const std::string first = dump_of(*stations[0], static_cast<std::size_t>(bibs));
        bool equal = !first.empty();
        for (std::size_t i = 1; equal && i < stations.size(); ++i) {
            equal = dump_of(*stations[i], static_cast<std::size_t>(bibs)) == first;
        }
        if (equal) {
            agreed = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::size_t bus_lines = 0;
    std::size_t heartbeats = 0;
    {
        std::ifstream in(bus);
        for (std::string line; std::getline(in, line);) {
            ++bus_lines;
            heartbeats += line.starts_with("hb1|");
        }
    }
    for (auto& station : stations) station->write_line("quit");
    for (auto& station : stations) station->stop();
    std::filesystem::remove_all(dir);

    std::printf("stations %d, bibs %d, scripted edits %d\n", station_count, bibs, edits);
    std::printf("edits typed and made locally: %.2f s\n", typed);
    if (agreed < 0) {
        std::printf("tables did not agree within 300 s\n");
        return 1;
    }
    std::printf("every dump equal after: %.2f s (%d dump rounds)\n", agreed, rounds);
    std::printf("bus lines: %zu, of them heartbeats: %zu\n", bus_lines, heartbeats);
    return 0;
}
