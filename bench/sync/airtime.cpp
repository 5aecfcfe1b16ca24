// Airtime of one check-in on the radio: the record line alone, and with the first version's line
// beside it for old peers. Each line is a MeshCore group text, "NODE NAME: line", encrypted in
// 16-byte blocks behind a small header, sent with the LoRa settings below; the time on air follows
// Semtech's formula for an explicit header with CRC.
//
//   sync_airtime
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sync/mesh_event.h"
#include "sync/mesh_node.h"
#include "sync/record_line.h"

namespace {

using namespace mesh_sync;

constexpr double SPREADING_FACTOR = 11;
constexpr double BANDWIDTH_HZ = 250'000;
constexpr double CODING_RATE = 1;  // 4/5
constexpr double PREAMBLE_SYMBOLS = 16;
// Route header, path length, channel hash and MAC, then the encrypted timestamp, flags and text.
constexpr std::size_t PACKET_HEADER_BYTES = 2 + 1 + 1 + 2;
constexpr std::size_t PLAIN_HEADER_BYTES = 4 + 1;

double airtime_ms(const std::string& node_name, const std::string& line) {
    const std::size_t plain = PLAIN_HEADER_BYTES + node_name.size() + 2 + line.size();
    const std::size_t payload = PACKET_HEADER_BYTES + (plain + 15) / 16 * 16;
    const double symbol_ms = std::pow(2.0, SPREADING_FACTOR) / BANDWIDTH_HZ * 1000;
    const double low_rate = symbol_ms > 16 ? 1 : 0;
    const double bits = 8.0 * static_cast<double>(payload) - 4 * SPREADING_FACTOR + 28 + 16;
    const double symbols =
        8 + std::max(std::ceil(bits / (4 * (SPREADING_FACTOR - 2 * low_rate))) * (CODING_RATE + 4),
                     0.0);
    return (PREAMBLE_SYMBOLS + 4.25 + symbols) * symbol_ms;
}

// The lines a station sends for one check-in, with the first version's line or without.
std::vector<std::string> check_in_lines(const std::string& station, bool send_v1) {
    struct Capture : Transport {
        void start() override {}
        void send(const std::string& text) override { lines.push_back(text); }
        std::vector<std::string> lines;
    } link;
    BibTable table;
    table["1234"];
    SyncClock clock;
    clock.now_ms = [] { return std::int64_t{1'797'476'944'000}; };
    MeshNode node(station, table, link, {}, true, {}, clock);
    node.send_v1 = send_v1;
    node.record_times("1234", station, "03:09:36", "");
    return link.lines;
}

}  // namespace

int main() {
    std::printf("LoRa SF%.0f, %.0f kHz, CR 4/%.0f: airtime of one check-in\n", SPREADING_FACTOR,
                BANDWIDTH_HZ / 1000, CODING_RATE + 4);
    std::printf("%-26s %-8s %6s %10s\n", "station", "lines", "bytes", "airtime");
    for (const std::string station : {"Aid 3", "Upper Meadow Aid Station"}) {
        const std::string node_name = station;
        double alone = 0;
        for (const bool send_v1 : {false, true}) {
            std::size_t bytes = 0;
            double ms = 0;
            const auto lines = check_in_lines(station, send_v1);
            for (const auto& line : lines) {
                bytes += line.size();
                ms += airtime_ms(node_name, line);
            }
            if (!send_v1) alone = ms;
            std::printf(
                "%-26s %-8s %6zu %8.0f ms%s\n", station.c_str(), send_v1 ? "v2 + v1" : "v2", bytes,
                ms,
                send_v1 ? (" (+" +
                           std::to_string(static_cast<int>(std::lround((ms / alone - 1) * 100))) +
                           " %)")
                              .c_str()
                        : "");
        }
    }
    return 0;
}
