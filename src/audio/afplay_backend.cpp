#include "audio/afplay_backend.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

extern char** environ;

namespace cw {

void AfplayBackend::_play_file(const std::filesystem::path& path, double,
                               const std::atomic<bool>& stop) {
    std::string program = "/usr/bin/afplay";
    std::string file = path.string();
    char* argv[] = {program.data(), file.data(), nullptr};
    pid_t pid = 0;
    if (const int err = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ)) {
        throw std::runtime_error("cannot start afplay: " + std::string(std::strerror(err)));
    }
    {
        std::lock_guard lock(_proc_lock);
        _proc = pid;
    }
    if (stop.load()) halt();  // a stop that came before _proc was set had nothing to end

    // Wait for the exit without reaping, so the id stays ours until _proc is cleared.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == -1 &&
           errno == EINTR) {
    }
    int status = 0;
    {
        std::lock_guard lock(_proc_lock);
        _proc = 0;
        waitpid(pid, &status, 0);
    }
    if (!stop.load() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        throw std::runtime_error("afplay could not play " + file);
    }
}

void AfplayBackend::halt() noexcept {
    std::lock_guard lock(_proc_lock);
    if (_proc != 0) kill(_proc, SIGTERM);
}

}  // namespace cw
