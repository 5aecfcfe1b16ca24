/*
 * Starts a helper program for a test with fork and execve, feeding its standard input from a pipe
 * and sending its output either to a file or to a pipe read on a background thread. The
 * constructor finds the program, builds the pipes, spawns the child and keeps only the parent's
 * ends. The collector thread splits the output into `_lines` under `_mutex` and notifies
 * `_changed`, which `wait_for_line` waits on. `reap` caches the exit status in `_status`, and
 * every signalling and waiting method checks it first. `stop` ends the child, then wakes and joins
 * the collector; the destructor calls it before closing descriptors.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace test_support {
namespace {

using namespace std::chrono_literals;

// Closes its descriptor unless released: the constructor may throw halfway.
class Fd {
public:
    explicit Fd(int fd = -1) : _fd(fd) {}
    Fd(Fd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    // Swapping hands the old descriptor to the moved-from object, which closes it when destroyed.
    // So `exec_error_write = Fd()` closes the write end at the end of that statement.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(_fd, other._fd);
        return *this;
    }
    ~Fd() {
        if (_fd >= 0) ::close(_fd);
    }
    int get() const { return _fd; }
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd;
};

[[noreturn]] void fail(int error, const std::string& what) {
    // Takes the error number as an argument, since building the message could change errno.
    throw std::runtime_error(what + ": " + std::strerror(error));
}

std::pair<Fd, Fd> make_pipe() {
    int ends[2];
    // O_CLOEXEC keeps these ends out of the program after execve. dup2 clears the flag on the
    // copies it makes, so the copies on descriptors 0 and 1 survive the exec.
    if (::pipe2(ends, O_CLOEXEC) != 0) fail(errno, "pipe2");
    return {Fd(ends[0]), Fd(ends[1])};
}

// The program's path, looked up on PATH when it has no slash.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    // Falls back to a default list of directories when PATH is unset.
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // `end` is clamped to the string's size, so the last directory, which has no colon after it,
    // is still tried. For "/usr/bin:/bin", the loop tries /usr/bin/name, then /bin/name, then
    // stops once `at` passes the size.
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    throw std::runtime_error("cannot find " + name + " on PATH");
}

// The pointers point into `texts`, so they stay valid only while those strings live unchanged. The
// trailing nullptr ends the list, as execve requires.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// `entries` and every entry of this process's environment whose name they do not set: a
// program may take either of two entries of one name.
std::vector<std::string> with_inherited(const std::vector<std::string>& entries) {
    // Takes the name as the text before the first '='. An entry without '=' is its whole text.
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment(entries);
    // The given entries come first. An inherited entry is added only if no given entry has its
    // name, so {"HOME=/elsewhere"} replaces the inherited HOME and keeps PATH.
    for (char** inherited = environ; *inherited != nullptr; ++inherited) {
        const bool replaced = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            return name_of(entry) == name_of(*inherited);
        });
        if (!replaced) environment.emplace_back(*inherited);
    }
    return environment;
}

int exit_status_of(int wait_status) {
    // A child ended by SIGTERM (15) yields 143, matching the shell's convention.
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return WEXITSTATUS(wait_status);
}

// fork and exec rather than posix_spawn, so that the child can ask to be ended with the thread
// that started it. Throws, with the program reaped, when the exec fails.
pid_t spawn(const std::string& program, std::vector<std::string> argv,
            const std::vector<std::string>& env, int stdin_fd, int stdout_fd) {
    // Everything the child needs is made before fork: it may only make async-signal-safe calls.
    std::vector<std::string> environment = with_inherited(env);
    const std::vector<char*> arg_pointers = pointers_to(argv);
    const std::vector<char*> env_pointers = pointers_to(environment);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigset_t no_signals;
    ::sigemptyset(&no_signals);
    // Carries errno from a failed exec; closed by a successful one.
    auto [exec_error_read, exec_error_write] = make_pipe();

    // If the parent dies before prctl takes effect, getppid no longer matches the pid recorded
    // here, and the child leaves at once instead of running orphaned.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) fail(errno, "cannot start " + argv[0]);
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        // The program starts as from a shell, not with this test's ignored SIGPIPE or blocked
        // signals.
        ::sigaction(SIGPIPE, &default_action, nullptr);
        ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
        ::dup2(stdin_fd, STDIN_FILENO);
        ::dup2(stdout_fd, STDOUT_FILENO);
        ::execve(program.c_str(), arg_pointers.data(), env_pointers.data());
        // errno is saved first, since the write could change it. The parent reads this value in
        // place of a zero-length read.
        const int error = errno;
        [[maybe_unused]] auto written = ::write(exec_error_write.get(), &error, sizeof error);
        ::_exit(127);
    }
    // The parent's copy of the write end must close. Otherwise the read below would never see end
    // of file after a successful exec, which closes the child's copy.
    exec_error_write = Fd();
    int exec_error = 0;
    ssize_t got;
    while ((got = ::read(exec_error_read.get(), &exec_error, sizeof exec_error)) < 0 &&
           errno == EINTR) {
    }
    // A positive count means the child wrote the errno from a failed execve. It is reaped before
    // throwing, so no zombie is left behind.
    if (got > 0) {
        ::waitpid(pid, nullptr, 0);
        fail(exec_error, "cannot start " + argv[0]);
    }
    return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env,
                           const std::optional<std::filesystem::path>& output_file)
    : _program(find_program(argv.at(0))) {
    ::signal(SIGPIPE, SIG_IGN);  // a program that has ended must not end the test on write
    auto [stdin_read, stdin_write] = make_pipe();
    Fd stdout_read, stdout_write, wake_read, wake_write;
    // With a file for output, no collector thread runs, and `_output_closed` is set at once so
    // `wait_for_line` returns without waiting.
    if (output_file) {
        stdout_write =
            Fd(::open(output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (stdout_write.get() < 0) fail(errno, "cannot open " + output_file->string());
    } else {
        std::tie(stdout_read, stdout_write) = make_pipe();
        std::tie(wake_read, wake_write) = make_pipe();
    }
    // The locals still hold the child's ends and close the parent's copies when the constructor
    // returns. That lets the collector see end of file once the child's writers are gone. If
    // anything throws, every local end is closed.
    _pid = spawn(_program, argv, env, stdin_read.get(), stdout_write.get());

    _stdin_fd = stdin_write.release();
    if (output_file) {
        _output_closed = true;
        return;
    }
    _stdout_fd = stdout_read.release();
    ::fcntl(_stdout_fd, F_SETFL, ::fcntl(_stdout_fd, F_GETFL) | O_NONBLOCK);
    _wake_fds[0] = wake_read.release();
    _wake_fds[1] = wake_write.release();
    // The thread is started last, after every field it uses has been set.
    _collector = std::thread([this] { collect_output(); });
}

ChildProcess::~ChildProcess() {
    // stop joins the collector before the descriptors it reads are closed.
    stop();
    for (int fd : {_stdin_fd, _stdout_fd, _wake_fds[0], _wake_fds[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void ChildProcess::write_line(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    // Loops until the whole line is written, since write may take only part of it. EINTR is
    // retried.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(_stdin_fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) fail(errno, "cannot write to " + _program);
        done += static_cast<std::size_t>(written);
    }
}

void ChildProcess::close_input() {
    // Setting -1 keeps a later call or the destructor from closing the descriptor again.
    if (_stdin_fd >= 0) ::close(_stdin_fd);
    _stdin_fd = -1;
}

std::optional<std::string> ChildProcess::wait_for_line(std::string_view prefix,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    std::optional<std::string> found;
    // The predicate is checked under the lock, once at the start and after each notify. It returns
    // the first matching line in order; lines are never removed, and an empty prefix matches any
    // line. It gives up early once the output is closed with no match.
    _changed.wait_for(lock, timeout, [&] {
        const auto line = std::find_if(_lines.begin(), _lines.end(),
                                       [&](const std::string& l) { return l.starts_with(prefix); });
        if (line != _lines.end()) found = *line;
        return found || _output_closed;
    });
    return found;
}

std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
}

bool ChildProcess::running() { return !reap(WNOHANG); }

void ChildProcess::send_signal(int signal) {
    if (!_status) ::kill(_pid, signal);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // waitpid has no timeout, so the child is polled every 10 ms until it is reaped or the
    // deadline passes.
    while (!reap(WNOHANG) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return _status;
}

int ChildProcess::wait() {
    // A blocking reap always sets `_status`, so dereferencing it is sound.
    reap(0);
    return *_status;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    // Once the child is reaped, no signal is sent. The collector is still joined the first time,
    // and later calls find it not joinable and return the cached status.
    if (!_status) {
        send_signal(SIGTERM);
        if (!wait_for_exit(grace)) {
            send_signal(SIGKILL);
            reap(0);
        }
    }
    finish_output();
    return *_status;
}

bool ChildProcess::reap(int options) {
    if (_status) return true;
    int wait_status = 0;
    pid_t result;
    // With WNOHANG, a result of 0 means the child still runs. An error other than EINTR, such as
    // the child already being reaped elsewhere, records -1.
    while ((result = ::waitpid(_pid, &wait_status, options)) < 0 && errno == EINTR) {
    }
    if (result == 0) return false;
    _status = result == _pid ? exit_status_of(wait_status) : -1;  // -1: reaped elsewhere
    return true;
}

void ChildProcess::collect_output() {
    std::string partial;
    char buffer[4096];
    // Once the program is gone, what it wrote is taken without waiting for the end of the
    // output: a program it started may still hold the pipe open.
    bool gone = false;
    for (;;) {
        if (!gone) {
            // Blocks until there is output, end of file or the wake byte. Any event on the wake
            // pipe marks the program as gone, after which reads drain the pipe without polling.
            pollfd ready[2] = {{_stdout_fd, POLLIN, 0}, {_wake_fds[0], POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0 && errno != EINTR) break;
            gone = ready[1].revents != 0;
        }
        const ssize_t size = ::read(_stdout_fd, buffer, sizeof buffer);
        if (size > 0) {
            partial.append(buffer, static_cast<std::size_t>(size));
            std::lock_guard lock(_mutex);
            // Moves only complete lines into `_lines` and leaves any unfinished tail in `partial`
            // for the next read.
            for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
                _lines.push_back(partial.substr(0, end));
                partial.erase(0, end + 1);
            }
            _changed.notify_all();
            continue;
        }
        // Before the wake byte, EAGAIN just means nothing is ready yet. After it, EAGAIN means the
        // pipe is drained, so the loop ends, as it does on end of file or any other error.
        if (size < 0 && (errno == EINTR || (errno == EAGAIN && !gone))) continue;
        break;
    }
    std::lock_guard lock(_mutex);
    // A last line without a newline is kept, so printf 'one\ntwo' gives "two".
    if (!partial.empty()) _lines.push_back(partial);
    _output_closed = true;
    _changed.notify_all();
}

void ChildProcess::finish_output() {
    if (!_collector.joinable()) return;
    const char wake = 1;
    // Wakes a collector blocked in poll, even while a program started by the child still holds
    // standard output open. It is only called from stop, once the child has been reaped.
    [[maybe_unused]] auto written = ::write(_wake_fds[1], &wake, 1);
    _collector.join();
}

int run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // Output goes to /dev/null, so no collector thread is started. The destructor's stop then
    // finds the status already cached.
    return ChildProcess(argv, env, "/dev/null").wait();
}

}  // namespace test_support
