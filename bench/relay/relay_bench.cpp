// relay_bench: starts relay-server on 127.0.0.1 with a temporary database and measures
//   1. lines per second accepted and delivered with 10 CellTransport stations posting and
//      polling at once (target: at least 2000 lines/s accepted);
//   2. the delay of a line from one CellTransport station to another with a 1 s poll;
//   3. requests per second and failures with 50 clients that each open a new connection per
//      request, then with 50 clients that keep their connections alive.
// Usage: relay_bench [lines per station (default 1000)] [delay samples (default 20)]
//                    [seconds per load run (default 5)]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "listening_process.h"
#include "scratch_dir.h"
#include "transports/cell_transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using mesh_sync::CellTransport;

// Seconds elapsed since start, as a double.
double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds a station in agency BENCH; poll and batch_wait are in seconds, batches hold at most 25
// lines, and the event name keeps the throughput and delay tests apart.
std::unique_ptr<CellTransport> station(const std::string& url, const std::string& event,
                                       const std::string& name, double poll, double batch_wait) {
    return std::make_unique<CellTransport>(mesh_sync::CellOptions{
        .agency = "BENCH",
        .event = event,
        .station = name,
        .url = url,
        .timing = {.poll = poll, .batch_max = 25, .batch_wait = batch_wait, .timeout = 30}});
}

void throughput(const std::string& url, int lines_per_station) {
    constexpr int STATIONS = 10;
    std::vector<std::unique_ptr<CellTransport>> stations;
    // Atomics cannot be moved, so the vector is sized once here and never grows; callbacks hold a
    // reference to it and their own index.
    std::vector<std::atomic<long>> received(STATIONS);
    for (int i = 0; i < STATIONS; ++i) {
        stations.push_back(station(url, "throughput", "S" + std::to_string(i), 0.2, 0.5));
        stations.back()->on_receive = [&received, i](const std::string&) { ++received[i]; };
        stations.back()->start();
    }
    // Sleeps 500 ms after start so that start-up falls outside the timed section.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int i = 0; i < STATIONS; ++i) {
        // One sender thread per station, all posting at once.
        senders.emplace_back([&, i] {
            for (int n = 0; n < lines_per_station; ++n) {
                stations[i]->send("v1|S" + std::to_string(i) + "|" + std::to_string(n) +
                                  "|1700000000|" + std::to_string(n) + "|Aid|08:00|||bench");
            }
        });
    }
    for (auto& sender : senders) sender.join();
    // Acceptance time is when the last send() call has returned, before delivery is checked.
    const double accepted_after = since(start);
    // Each station should get the lines of the other nine, e.g. 1000 lines each gives 9000 per
    // station.
    const long expected = static_cast<long>(lines_per_station) * (STATIONS - 1);
    const auto all_delivered = [&] {
        return std::all_of(received.begin(), received.end(),
                           [&](const auto& count) { return count.load() >= expected; });
    };
    // Polls every 5 ms until every counter reaches expected, giving up 300 s after start.
    while (!all_delivered() && since(start) < 300) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double delivered_after = since(start);
    for (auto& s : stations) s->stop();

    // Lines sent in all, e.g. 10 stations times 1000 = 10000; the accepted rate is this over
    // accepted_after.
    const double total = static_cast<double>(lines_per_station) * STATIONS;
    long deliveries = 0;
    for (const auto& count : received) deliveries += count.load();
    std::printf(
        "relay throughput, %d stations polling every 0.2 s, %d lines each in batches of 25:\n",
        STATIONS, lines_per_station);
    std::printf("  accepted:  %.0f lines/s (%.0f lines in %.2f s; target >= 2000 lines/s: %s)\n",
                total / accepted_after, total, accepted_after,
                total / accepted_after >= 2000 ? "met" : "MISSED");
    // The first rate counts each line once, the second counts every copy delivered, out of
    // expected*STATIONS (90000 for 1000 lines each).
    std::printf(
        "  delivered: %.0f lines/s to every other station, %.0f line deliveries/s "
        "(%ld of %ld deliveries in %.2f s)\n",
        total / delivered_after, static_cast<double>(deliveries) / delivered_after, deliveries,
        expected * STATIONS, delivered_after);
}

void delay(const std::string& url, int samples) {
    auto sender = station(url, "delay", "Sender", 1.0, 1.0);
    auto receiver = station(url, "delay", "Receiver", 1.0, 1.0);
    std::mutex mutex;
    std::vector<Clock::time_point> sent(samples);
    std::vector<double> delays;
    receiver->on_receive = [&](const std::string& line) {
        // The sample index is the text after the last '|', which send puts at the end of each
        // line.
        const int index = std::stoi(line.substr(line.rfind('|') + 1));
        std::lock_guard lock(mutex);
        delays.push_back(since(sent[index]));
    };
    sender->start();
    receiver->start();
    // Fixed seed, so the gaps repeat from run to run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> gap(1.1, 2.1);  // each line after a quiet spell
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(std::chrono::duration<double>(gap(random)));
        {
            std::lock_guard lock(mutex);
            // The send time is stored under the callback's mutex before send(), so the stamp is in
            // place before its line can arrive.
            sent[i] = Clock::now();
        }
        sender->send("chat1|Sender|Receiver|d" + std::to_string(i) + "|" + std::to_string(i));
    }
    // Allows 10 s after the last send for outstanding lines.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(mutex);
            if (static_cast<int>(delays.size()) == samples) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sender->stop();
    receiver->stop();

    // Same lock as the callback uses, held while sorting and reading delays.
    std::lock_guard lock(mutex);
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        std::printf("end-to-end delay: no line arrived\n");
        return;
    }
    double sum = 0;
    for (const double d : delays) sum += d;
    std::printf(
        "end-to-end delay, two CellTransport stations, 1 s poll, send tick 0.5 s "
        "(%zu of %d lines arrived):\n",
        delays.size(), samples);
    std::printf(
        "  mean %.2f s, median %.2f s, 95th percentile %.2f s, max %.2f s "
        "(bound from the two timers: 1.5 s plus request time)\n",
        sum / static_cast<double>(delays.size()), delays[delays.size() / 2],
        delays[std::min(delays.size() - 1, delays.size() * 95 / 100)], delays.back());
}

// `clients` threads asking for the health of one bucket as fast as they can for `seconds`.
void load(const test_support::RelayServerProcess& relay, bool keep_alive, double seconds) {
    constexpr int CLIENTS = 50;
    std::atomic<long> served{0};
    std::atomic<long> failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        // Each client thread has its own httplib::Client and loops until the shared deadline.
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", relay.port);
            client.set_keep_alive(keep_alive);
            client.set_connection_timeout(10);
            client.set_read_timeout(10);
            const httplib::Headers token{{"X-HV-Token", "bench-token"}};
            while (since(start) < seconds) {
                // Every request hits the same bucket's health path with the bench token; a missing
                // result or any status other than 200 counts as failed.
                const auto result = client.Get("/e/0123456789abcdef/health", token);
                // The conditional picks which counter to increment.
                ++(result && result->status == 200 ? served : failed);
            }
        });
    }
    for (auto& client : clients) client.join();
    const double elapsed = since(start);
    std::printf("load, %d clients %s, %.1f s: %.0f requests/s served, %ld failed\n", CLIENTS,
                keep_alive ? "keeping their connections alive" : "on a new connection each",
                elapsed, static_cast<double>(served.load()) / elapsed, failed.load());
}

}  // namespace

int main(int argc, char** argv) {
    // At least 25 lines per station, one full batch; at least one delay sample and one second per
    // load run.
    const int lines = argc > 1 ? std::max(25, std::atoi(argv[1])) : 1000;
    const int samples = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const double load_seconds = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 5.0;
    ScratchDir dir;
    // The server gets its database in the scratch directory and is started with --rate-limit 0.
    test_support::RelayServerProcess relay(RELAY_SERVER_BIN, dir / "bench.db",
                                           {"--rate-limit", "0"});
    throughput(relay.url(), lines);
    delay(relay.url(), samples);
    // The same load runs first with a new connection per request, then with kept-alive
    // connections.
    load(relay, false, load_seconds);
    load(relay, true, load_seconds);
    return 0;
}
