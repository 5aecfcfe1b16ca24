#pragma once
// What the radio-transport tests share: a fake radio in this process on a free TCP port of
// 127.0.0.1, whose frame trace the tests read back with the time each line was written, and
// a thread-safe collector for what the transports hand to their callbacks.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake-radio/fake_radio.h"
#include "meshcore/codes.h"
#include "meshcore/hex.h"
#include "radio/meshcore_transport.h"

namespace radio_testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Values pushed from other threads, waited for by the test.
template <class T>
class Collector {
public:
    void add(T value) {
        std::lock_guard lock(_mutex);
        _values.push_back(std::move(value));
        _changed.notify_all();
    }
    std::vector<T> values() const {
        std::lock_guard lock(_mutex);
        return _values;
    }
    std::size_t size() const { return values().size(); }
    // True once `done` holds for the values, within the timeout.
    bool wait(const std::function<bool(const std::vector<T>&)>& done,
              std::chrono::milliseconds timeout = 15s) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return done(_values); });
    }
    bool wait_count(std::size_t count, std::chrono::milliseconds timeout = 15s) {
        return wait([count](const std::vector<T>& v) { return v.size() >= count; }, timeout);
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<T> _values;
};

struct TraceLine {
    Clock::time_point at;
    std::string text;
};

// One simulated mesh with the given routes into every radio on it.
inline std::shared_ptr<fake_radio::Mesh> mesh_with(std::vector<fake_radio::Route> routes) {
    return std::make_shared<fake_radio::Mesh>(std::move(routes));
}

inline fake_radio::Route direct_route(std::chrono::milliseconds delay = 0ms) {
    return fake_radio::Route{{}, 9.5, -58, delay};
}

inline fake_radio::Route repeater_route(std::uint8_t id, std::chrono::milliseconds delay,
                                        double snr = 6.25, int rssi = -91) {
    return fake_radio::Route{{{id, 0xb2, 0xc3}}, snr, rssi, delay};
}

class TestRadio {
public:
    explicit TestRadio(fake_radio::Options options = {}) {
        if (options.radio.name.empty()) options.radio.name = "K1ABC";
        if (!options.tcp_port && options.serial_path.empty()) options.tcp_port = 0;
        if (!options.mesh) options.mesh = mesh_with({direct_route()});
        options.verbose = true;
        options.log = [this](const std::string& line) { trace.add({Clock::now(), line}); };
        radio = std::make_unique<fake_radio::FakeRadio>(std::move(options));
    }

    // Options of a transport that reaches this radio over TCP, with short waits between
    // failed attempts.
    mesh_sync::MeshCoreOptions transport_options(std::string channel_name = "") const {
        mesh_sync::MeshCoreOptions options;
        options.channel_name = std::move(channel_name);
        options.tcp_host = "127.0.0.1";
        options.tcp_port = std::to_string(radio->tcp_port());
        options.retry_wait = 100ms;
        return options;
    }

    // True once a connected transport has emptied the radio's message queue (the radio
    // answered SYNC_NEXT_MESSAGE with NO_MORE_MESSAGES), so faults set next hit later commands.
    bool wait_drained(std::chrono::milliseconds timeout = 20s) {
        return wait_trace("] -> 0a", 1, timeout);
    }

    void say(const std::string& station, const std::string& channel, const std::string& text) {
        ASSERT_EQ(radio->say(station, channel, text), std::nullopt);
    }

    std::size_t trace_count(const std::string& needle) const {
        std::size_t count = 0;
        for (const auto& line : trace.values())
            count += line.text.find(needle) != std::string::npos;
        return count;
    }
    bool wait_trace(const std::string& needle, std::size_t count,
                    std::chrono::milliseconds timeout = 20s) {
        return trace.wait(
            [&](const std::vector<TraceLine>& lines) {
                std::size_t seen = 0;
                for (const auto& line : lines) seen += line.text.find(needle) != std::string::npos;
                return seen >= count;
            },
            timeout);
    }

    // Channel texts that reached the radio, with the time of their frame and of the
    // radio's reply to it.
    struct ChannelSend {
        Clock::time_point received;
        std::optional<Clock::time_point> answered;
        int slot = -1;
        std::string text;
    };
    std::vector<ChannelSend> channel_sends() const { return channel_sends_in(trace.values()); }
    // True once `count` channel texts have reached the radio and been answered.
    bool wait_channel_sends(std::size_t count, std::chrono::milliseconds timeout = 20s) {
        return trace.wait(
            [count](const std::vector<TraceLine>& lines) {
                auto sends = channel_sends_in(lines);
                return sends.size() >= count && sends[count - 1].answered;
            },
            timeout);
    }
    static std::vector<ChannelSend> channel_sends_in(const std::vector<TraceLine>& lines) {
        std::vector<ChannelSend> sends;
        for (const auto& line : lines) {
            const auto in = line.text.find("] <- ");
            if (in != std::string::npos) {
                auto frame = meshcore::from_hex(line.text.substr(in + 5));
                if (frame && frame->size() >= 7 &&
                    (*frame)[0] == meshcore::cmd::SEND_CHANNEL_TXT_MSG) {
                    sends.push_back({line.at, std::nullopt, (*frame)[2],
                                     std::string(frame->begin() + 7, frame->end())});
                }
            } else if (line.text.find("] -> ") != std::string::npos && !sends.empty() &&
                       !sends.back().answered) {
                sends.back().answered = line.at;
            }
        }
        return sends;
    }

    Collector<TraceLine> trace;  // before the radio: its log lines come here
    std::unique_ptr<fake_radio::FakeRadio> radio;
};

}  // namespace radio_testing
