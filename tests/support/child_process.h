#pragma once
// A program a test starts (fake-radio, relay-server, socat, pulseaudio): its standard input is
// a pipe the test writes lines to, its standard output is collected line by line or written to
// a file. It is ended by its own process id when the test is done with it, also when the test
// fails, and it is sent SIGTERM when the thread that started it ends, so a test killed by its
// time-out leaves nothing behind. Start it from the thread that outlives it (the test's own).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class ChildProcess {
public:
    // argv[0] is looked up on PATH when it has no slash. The program inherits this process's
    // environment with the `env` entries ("NAME=value") added or in place of those of the
    // same name. Standard output goes to `output_file` when given, else it is collected.
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {},
                          const std::optional<std::filesystem::path>& output_file = std::nullopt);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Throws std::runtime_error when the program no longer reads its input.
    void write_line(std::string_view line);
    // The program's input ends, as when a user presses Ctrl-D.
    void close_input();

    // The first collected line, printed so far or within the timeout, that starts with prefix.
    std::optional<std::string> wait_for_line(std::string_view prefix,
                                             std::chrono::milliseconds timeout);
    // Every line collected so far.
    std::vector<std::string> lines() const;

    bool running();
    // Does nothing once the program has been reaped, so no other process can get it.
    void send_signal(int signal);
    // The exit status (see stop) once the program has ended by itself within the timeout.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    // Waits as long as the program runs; its exit status.
    int wait();
    // SIGTERM, then SIGKILL when it is still running after the grace period; reaps it.
    // Gives the exit code, or 128 + the number of the signal that ended it. Idempotent.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    bool reap(int options);
    void collect_output();
    void finish_output();

    std::string _program;
    pid_t _pid = -1;
    std::optional<int> _status;
    int _stdin_fd = -1;
    int _stdout_fd = -1;
    int _wake_fds[2] = {-1, -1};  // tells the collector the program is gone
    std::thread _collector;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _lines;
    bool _output_closed = false;
};

// Runs the program to its end with its output discarded; its exit status as stop gives it.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace test_support
