/*
 * Runs a program as a child process with its stdin and stdout on pipes, so tests can send it lines
 * and wait for lines it prints. A background thread reads stdout, splits it into lines under a
 * mutex and wakes waiters through a condition variable, while wait_for_line searches every line
 * collected so far. The destructor stops the child before joining the reader, because the reader
 * only finishes once the child's stdout closes.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace meshcore::testing {

namespace {
// posix_spawn reports failure through its return value rather than errno, hence a check on the
// result itself.
void check(int result, const char* what) {
    if (result != 0) throw std::system_error(result, std::generic_category(), what);
}
}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    ::signal(SIGPIPE, SIG_IGN);  // a child that died must not kill the test on write
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 onto stdin and stdout
    // clears the flag on those two copies only.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // args[0] is taken as a path, since posix_spawn does not search PATH, and the child inherits
    // this process's environment.
    int result = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    // A failed spawn closes both parent ends and throws, so no reader thread is started and the
    // destructor never runs for this object.
    if (result != 0) {
        ::close(stdin_fd_);
        ::close(stdout_fd_);
        check(result, argv[0].c_str());
    }
    reader_ = std::thread([this] { collect_output(); });
}

ChildProcess::~ChildProcess() {
    stop();
    if (reader_.joinable()) reader_.join();
    ::close(stdin_fd_);
    ::close(stdout_fd_);
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Gives the child about one second, 100 polls 10 ms apart, to exit after SIGTERM before
    // killing it.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void ChildProcess::write_line(std::string_view line) {
    std::string text = std::string(line) + "\n";
    // The result is ignored; with SIGPIPE ignored, writing to a child that has exited fails
    // instead of killing the test.
    [[maybe_unused]] auto written = ::write(stdin_fd_, text.data(), text.size());
}

std::optional<std::string> ChildProcess::wait_for_line(std::string_view prefix,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // Lines are never removed, so the earliest matching line is returned again on later calls; the
    // result is empty on timeout or once output has closed without a match.
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& line : lines_) {
            if (line.starts_with(prefix)) {
                found = line;
                return true;
            }
        }
        return output_closed_;
    });
    return found;
}

void ChildProcess::collect_output() {
    std::string partial;
    char buffer[4096];
    for (;;) {
        ssize_t size = ::read(stdout_fd_, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR) continue;
        // End of file or a read error ends the loop, and any trailing text without a newline is
        // dropped.
        if (size <= 0) break;
        partial.append(buffer, static_cast<std::size_t>(size));
        std::lock_guard lock(mutex_);
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
            lines_.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    output_closed_ = true;
    changed_.notify_all();
}

}  // namespace meshcore::testing
