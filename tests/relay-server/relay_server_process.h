#pragma once
// Starts a program that prints "listening on HOST:PORT" first (relay-server, fake-radio) on
// 127.0.0.1 with a free port, keeps draining its output, and ends it by its pid (also when a
// test fails).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace relay_test {

// A private folder under the system temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vandrel_relay_XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path path;
};

class ListeningProcess {
public:
    explicit ListeningProcess(std::vector<std::string> args) {
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<char*> argv;  // built before fork: the child may not allocate
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        _pid = fork();
        if (_pid < 0) throw std::runtime_error("fork failed");
        if (_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(in[0], STDIN_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        _fd = out[0];
        _stdin = in[1];
        const std::string first = _read_first_line(std::chrono::seconds(20));
        const std::string prefix = "listening on ";
        if (first.rfind(prefix, 0) != 0) {
            stop();
            throw std::runtime_error(args[0] + " did not start: '" + first + "'");
        }
        address = first.substr(prefix.size());
        port = std::stoi(address.substr(address.rfind(':') + 1));
        _drain = std::thread([this] { _drain_log(); });
    }

    ~ListeningProcess() { stop(); }
    ListeningProcess(const ListeningProcess&) = delete;
    ListeningProcess& operator=(const ListeningProcess&) = delete;

    // One line on the program's standard input.
    void write_line(const std::string& line) {
        const std::string text = line + "\n";
        if (write(_stdin, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("cannot write to the program");
        }
    }

    std::string url(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port);
    }

    // What the program printed after its first line, one entry per line.
    std::vector<std::string> log() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }

    // SIGTERM, then SIGKILL when it has not ended within 5 s; gives the exit status.
    int stop() {
        if (_pid <= 0) return _status;
        kill(_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(_pid, &status, WNOHANG) == _pid) break;
            if (i == 499) {
                kill(_pid, SIGKILL);
                waitpid(_pid, &status, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _pid = -1;
        _status = status;
        if (_drain.joinable()) _drain.join();
        if (_fd >= 0) close(_fd);
        if (_stdin >= 0) close(_stdin);
        _fd = -1;
        _stdin = -1;
        return status;
    }

    std::string address;  // "127.0.0.1:PORT" as printed
    int port = 0;

private:
    std::string _read_first_line(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string line;
        while (std::chrono::steady_clock::now() < end) {
            pollfd ready{_fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char c = 0;
            if (read(_fd, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    void _drain_log() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(_fd, buffer, sizeof buffer);
            if (got <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            std::lock_guard lock(_mutex);
            while ((end = pending.find('\n')) != std::string::npos) {
                _lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }

    pid_t _pid = -1;
    int _fd = -1;
    int _stdin = -1;
    int _status = 0;
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
    std::thread _drain;
};

// relay-server with a database in `db`; the log is its request log.
class RelayServerProcess : public ListeningProcess {
public:
    RelayServerProcess(const std::string& binary, const std::filesystem::path& db,
                       std::vector<std::string> extra = {})
        : ListeningProcess(arguments(binary, db, std::move(extra))) {}

private:
    static std::vector<std::string> arguments(const std::string& binary,
                                              const std::filesystem::path& db,
                                              std::vector<std::string> extra) {
        std::vector<std::string> args{binary, "--listen", "127.0.0.1:0", "--db", db.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

// Waits until `done` holds or `seconds` pass; gives the last answer of `done`.
template <class Check>
bool eventually(Check done, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace relay_test
