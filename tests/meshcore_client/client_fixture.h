#pragma once
// What the client tests share: a loop that runs coroutines on the test thread as the radio
// transport's thread would, the fake-radio program on a free TCP port or a socat pty, and a
// record of the events a client reports.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "listening_process.h"
#include "meshcore_client/client.h"
#include "pty_pair.h"

namespace meshcore::testing {

using namespace std::chrono_literals;

class Loop {
public:
    asio::io_context io;

    // Runs the loop until the task ends; its exception, if any, is rethrown here.
    template <class T>
    T run(asio::awaitable<T> task, std::chrono::milliseconds limit = 20s) {
        auto future = asio::co_spawn(io, std::move(task), asio::use_future);
        return wait(future, limit);
    }

    // Runs the loop until the task started with co_spawn has its result.
    template <class T>
    T wait(std::future<T>& result, std::chrono::milliseconds limit = 10s) {
        if (!run_until([&] { return result.wait_for(0s) == std::future_status::ready; }, limit)) {
            throw std::runtime_error("the task did not end in time");
        }
        return result.get();
    }

    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (io.stopped()) io.restart();
            io.run_one_for(20ms);
        }
        return true;
    }

    void run_for(std::chrono::milliseconds duration) {
        auto end = std::chrono::steady_clock::now() + duration;
        run_until([&] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
    }
};

// fake-radio listening on 127.0.0.1 at a port of its choosing.
class FakeRadioProcess {
public:
    // On `tcp_port`, or a free port when it is 0 (a radio started again takes its old one).
    explicit FakeRadioProcess(std::vector<std::string> args, std::uint16_t tcp_port = 0)
        : _process(command(args, "--tcp", std::to_string(tcp_port))) {
        port = static_cast<std::uint16_t>(test_support::wait_until_listening(_process).port);
    }
    // On a serial port instead of TCP.
    FakeRadioProcess(std::vector<std::string> args, const std::string& serial_path)
        : _process(command(args, "--serial", serial_path)) {
        if (!_process.wait_for_line("serial on", 15s)) {
            throw std::runtime_error("fake-radio did not open " + serial_path);
        }
    }

    void control(std::string_view line) { _process.write_line(line); }
    void kill() { _process.stop(); }

    std::uint16_t port = 0;

private:
    static std::vector<std::string> command(std::vector<std::string> args, const std::string& link,
                                            const std::string& where = "0") {
        args.insert(args.begin(), {FAKE_RADIO_BIN, link, where});
        return args;
    }
    test_support::ChildProcess _process;
};

using test_support::PtyPair;

// Every event a client reports, in order.
struct EventLog {
    std::vector<Event> events;

    void attach(Client& client) {
        client.subscribe_all([this](const Event& event) { events.push_back(event); });
    }
    std::size_t count(EventKind kind) const {
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(), [&](const Event& e) { return e.kind == kind; }));
    }
    std::vector<Record> payloads(EventKind kind) const {
        std::vector<Record> out;
        for (const auto& e : events) {
            if (e.kind == kind) out.push_back(e.payload);
        }
        return out;
    }
};

// Short time-outs: the tests wait on real replies, which come within milliseconds.
inline OpenOptions test_options() {
    OpenOptions options;
    options.reply_timeout = 3s;
    options.connect_timeout = 3s;
    return options;
}

inline const std::string* text_of(const Event& event, std::string_view key) {
    return event.payload.get<std::string>(key);
}

}  // namespace meshcore::testing
