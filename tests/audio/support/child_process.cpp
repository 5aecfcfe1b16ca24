/*
 * Starts and ends the helper programs the audio tests use. spawn resolves the program on PATH and
 * passes the given environment entries ahead of this process's own; it then opens the output file,
 * forks, and execs. A Child owns one process id. running reaps the process without blocking, end
 * sends SIGTERM and waits, and the destructor calls end. A pid_ of 0 means there is nothing left
 * to signal or reap. run spawns a program and waits for its exit status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace audio_test {
namespace {

// The program's path, looked up on PATH when it has no slash.
std::string find_program(const std::string& name) {
    // A name containing a slash is used as given, without a PATH search.
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The <= bound lets an empty last entry be tried. For "/usr/bin:/bin" (13 characters), the
    // tries are at=0 with end=8, then at=9 with end=13, and the loop stops at at=14.
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    throw std::runtime_error("cannot find " + name + " on PATH");
}

// fork and exec rather than posix_spawn, so that the child can ask to be ended with this
// process: a test killed by its time-out leaves no pulseaudio behind.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::optional<std::filesystem::path>& out) {
    const std::string program = find_program(argv[0]);
    // The given entries come before the inherited ones in the child's environment.
    std::vector<std::string> env_text(env);
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string out_path = out ? out->string() : "/dev/null";
    // The file is opened before fork, so a failure throws in the parent. O_CLOEXEC keeps the
    // descriptor out of other children, while the dup2 copy on standard output stays open across
    // exec.
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + out_path);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {  // only async-signal-safe calls from here to exec
        // The getppid check covers a parent that died before prctl took effect, where no death
        // signal would ever come.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(fd, 1);
        execve(program.c_str(), args.data(), envp.data());
        _exit(127);
    }
    // The parent's copy of the descriptor is closed whether or not fork succeeded.
    close(fd);
    if (pid < 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(errno));
    return pid;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::optional<std::filesystem::path>& out)
    : pid_(spawn(argv, env, out)) {}

Child::~Child() { end(); }

bool Child::running() {
    if (pid_ == 0) return false;
    // A return of 0 means the child is still alive. Otherwise it has been reaped (or waiting
    // failed), and pid_ is cleared so that a recycled id is never waited on.
    if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = 0;
    return false;
}

void Child::end() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    // This blocks with no time limit until the child exits.
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

int run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int status = 0;
    const pid_t pid = spawn(argv, env, std::nullopt);
    // A wait failure or a child ended by a signal both give -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace audio_test
