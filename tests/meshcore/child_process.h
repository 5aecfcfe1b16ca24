#pragma once
// A program the test starts (fake-radio, socat): its standard input is a pipe the test
// writes control lines to, its standard output is collected line by line. The destructor
// ends it by its pid and reaps it, whatever the test's outcome.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace meshcore::testing {

class ChildProcess {
public:
    // Throws std::system_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write_line(std::string_view line);
    // The first output line, printed so far or within the timeout, that starts with prefix.
    std::optional<std::string> wait_for_line(std::string_view prefix,
                                             std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL if it has not ended within a second; idempotent.
    void stop();

private:
    void collect_output();

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool output_closed_ = false;
};

}  // namespace meshcore::testing
