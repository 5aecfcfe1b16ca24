// The radio transport against the fake radio in this process over TCP on 127.0.0.1:
//   connect-and-scan  start() until connected, 40 slots scanned and subscribed (target < 0.3 s)
//   send pacing       gap between consecutive channel texts arriving at the radio
//                     (target within 20 ms of 0.3 s)
//   receive latency   a station's packet put on the mesh until on_receive / on_message runs
//                     (target < 5 ms)
// Usage: radio_bench [rounds]   (default 10)

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "fake-radio/fake_radio.h"
#include "meshcore/codes.h"
#include "meshcore/hex.h"
#include "radio/cw_mesh_transport.h"
#include "radio/meshcore_transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Converts a steady_clock duration to fractional milliseconds, the unit of every sample this bench
// records.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Collects samples for one measurement; print sorts a copy and reports min, the element at index
// size/2 as median (for 4 values that is the third smallest) and max.
struct Stats {
    std::vector<double> values;
    void print(const char* label, const char* target) const {
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // A measurement with no samples prints nothing at all.
        if (sorted.empty()) return;
        std::printf("%-22s n=%-4zu min %8.3f  median %8.3f  max %8.3f ms   (%s)\n", label,
                    sorted.size(), sorted.front(), sorted[sorted.size() / 2], sorted.back(),
                    target);
    }
};

// A fake radio whose command frames are stamped as they arrive.
struct Radio {
    // One fake radio serves every transport the bench creates, so its frame stamps accumulate over
    // the whole run and are never cleared.
    explicit Radio() {
        fake_radio::Options options;
        options.radio.name = "K1ABC";
        // The listening port is read back through tcp_port() in transport_options rather than
        // fixed here.
        options.tcp_port = 0;
        options.channels.push_back({1, fake_radio::Channel{"CW", meshcore::hashtag_secret("#CW")}});
        options.mesh = std::make_shared<fake_radio::Mesh>(
            std::vector<fake_radio::Route>{fake_radio::Route{{}, 9.5, -58, 0ms}});
        // Verbose logging must stay on, since text_frames is filled only from the log lines passed
        // to the callback below.
        options.verbose = true;
        options.log = [this](const std::string& line) {
            const auto at = line.find("] <- 03");  // a channel text
            // Lines without the channel-text marker are ignored, so only channel texts are
            // stamped.
            if (at == std::string::npos) return;
            // Same mutex that wait_frames waits under, so the predicate sees each push and the
            // notify wakes it.
            std::lock_guard lock(mutex);
            text_frames.push_back(Clock::now());
            changed.notify_all();
        };
        radio = std::make_unique<fake_radio::FakeRadio>(std::move(options));
    }
    // Every transport points at this fake radio's actual port on loopback and joins the CW
    // channel.
    mesh_sync::MeshCoreOptions transport_options() const {
        return {.channel_name = "CW",
                .tcp_host = "127.0.0.1",
                .tcp_port = std::to_string(radio->tcp_port())};
    }
    // True once at least count channel texts have been stamped in total; false after 60 s.
    bool wait_frames(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return text_frames.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> text_frames;
    std::unique_ptr<fake_radio::FakeRadio> radio;
};

// One arrival stamp per callback, waited for by the bench.
struct Arrivals {
    void add() {
        std::lock_guard lock(mutex);
        stamps.push_back(Clock::now());
        changed.notify_all();
    }
    // Returns the stamp of the callback numbered index (from 0), waiting up to 10 s; if none
    // arrived it returns a default-constructed time_point.
    Clock::time_point wait(std::size_t index) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return stamps.size() > index; });
        return stamps.size() > index ? stamps[index] : Clock::time_point{};
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> stamps;
};

}  // namespace

int main(int argc, char** argv) {
    // At least one round: a non-numeric argument gives atoi 0, which max lifts to 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Radio radio;

    Stats connect;
    for (int i = 0; i < rounds; ++i) {
        // A fresh transport each round makes every sample a full connect and scan; it is destroyed
        // at the end of the iteration.
        mesh_sync::MeshCoreTransport transport(radio.transport_options());
        const auto began = Clock::now();
        // The sample is how long start() takes to return.
        transport.start();
        connect.values.push_back(ms(Clock::now() - began));
    }

    Stats gaps;
    Stats sync_latency;
    {
        mesh_sync::MeshCoreTransport transport(radio.transport_options());
        Arrivals arrivals;
        transport.on_receive = [&](const std::string&) { arrivals.add(); };
        transport.start();
        // Two texts per round, e.g. 10 rounds send 20 texts and yield 19 gaps.
        const std::size_t texts = static_cast<std::size_t>(rounds) * 2;
        for (std::size_t i = 0; i < texts; ++i) transport.send("v1|pacing " + std::to_string(i));
        if (!radio.wait_frames(texts)) std::printf("pacing: not every text arrived\n");
        // Each gap is the difference between consecutive stamped arrivals at the radio.
        for (std::size_t i = 1; i < radio.text_frames.size(); ++i) {
            gaps.values.push_back(ms(radio.text_frames[i] - radio.text_frames[i - 1]));
        }
        // Packets are injected one at a time and each waits for its own callback, so callback
        // number i belongs to packet i.
        for (int i = 0; i < rounds * 5; ++i) {
            const auto said = Clock::now();
            radio.radio->say("W9XYZ", "CW", "hb1|W9XYZ|" + std::to_string(i));
            sync_latency.values.push_back(ms(arrivals.wait(static_cast<std::size_t>(i)) - said));
        }
    }

    Stats cw_latency;
    {
        // The sync transport's block has ended, so only this link is attached while its latency is
        // measured.
        vandrel::CWMeshTransport link(radio.transport_options());
        Arrivals arrivals;
        link.on_message = [&](const std::string&, const std::string&) { arrivals.add(); };
        link.start();
        for (int i = 0; i < rounds * 5; ++i) {
            const auto said = Clock::now();
            radio.radio->say("W9XYZ", "CW", "CQ CQ DE W9XYZ " + std::to_string(i));
            cw_latency.values.push_back(ms(arrivals.wait(static_cast<std::size_t>(i)) - said));
        }
    }

    connect.print("connect-and-scan", "target < 300 ms");
    gaps.print("send gap", "target 300 +/- 20 ms");
    sync_latency.print("receive->on_receive", "target < 5 ms");
    cw_latency.print("receive->on_message", "target < 5 ms");
    return 0;
}
