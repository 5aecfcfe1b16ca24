#pragma once
// What the client tests share: a loop that runs coroutines on the test thread as the radio
// transport's thread would, the fake-radio program on a free TCP port, a socat pty pair, and
// a record of the events a client reports.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "meshcore/client.h"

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
    explicit FakeRadioProcess(std::vector<std::string> args) : process_(command(args, "--tcp")) {
        auto line = process_.wait_for_line("listening on 127.0.0.1:", 15s);
        if (!line) throw std::runtime_error("fake-radio did not start listening");
        port = static_cast<std::uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
    }
    // On a serial port instead of TCP.
    FakeRadioProcess(std::vector<std::string> args, const std::string& serial_path)
        : process_(command(args, "--serial", serial_path)) {
        if (!process_.wait_for_line("serial on", 15s)) {
            throw std::runtime_error("fake-radio did not open " + serial_path);
        }
    }

    void control(std::string_view line) { process_.write_line(line); }
    void kill() { process_.stop(); }

    std::uint16_t port = 0;

private:
    static std::vector<std::string> command(std::vector<std::string> args, const std::string& link,
                                            const std::string& where = "0") {
        args.insert(args.begin(), {FAKE_RADIO_BIN, link, where});
        return args;
    }
    ChildProcess process_;
};

// Two linked ptys made by socat, in a temporary folder of their own.
class PtyPair {
public:
    PtyPair() : folder_(make_folder()), process_(command(folder_)) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(radio_end()) || !std::filesystem::exists(app_end())) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("socat did not make its ptys");
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    ~PtyPair() {
        process_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string radio_end() const { return folder_ + "/radio"; }
    std::string app_end() const { return folder_ + "/app"; }
    // Like pulling the cable: the app's end reports an error.
    void cut() { process_.stop(); }

private:
    static std::string make_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mc-pty-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }
    static std::vector<std::string> command(const std::string& folder) {
        return {"/usr/bin/socat", "pty,raw,echo=0,link=" + folder + "/radio",
                "pty,raw,echo=0,link=" + folder + "/app"};
    }
    std::string folder_;
    ChildProcess process_;
};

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
