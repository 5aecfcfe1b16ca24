// The windowed run's log: file descriptors 1 and 2 become the write end of a pipe whose
// reader thread stamps every line into the log file, so output of libraries and of the
// run-time lands there as well as our own.
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "app/app_folder.h"
#include "app/constants.h"
#include "app/diag.h"
#include "app/log.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define dup2 _dup2
#define close _close
#define read _read
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace vandrel {

namespace {

struct Redirect {
    std::FILE* file = nullptr;
    std::unique_ptr<LogWriter> writer;
    std::thread reader;
};

Redirect& redirect() {
    static Redirect instance;
    return instance;
}

std::FILE* open_append(const std::filesystem::path& path) {
#if defined(_WIN32)
    return _wfopen(path.c_str(), L"ab");
#else
    return std::fopen(path.c_str(), "ab");
#endif
}

bool make_pipe(int fds[2]) {
#if defined(_WIN32)
    return _pipe(fds, 65536, _O_BINARY) == 0;
#else
    return pipe(fds) == 0;
#endif
}

void pump_pipe(int fd, LogWriter* writer) {
    char buffer[4096];
    for (;;) {
        const auto n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            writer->write(std::string_view(buffer, static_cast<std::size_t>(n)));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
}

// Qt's messages at info level and above, as "LEVEL:source:message" lines on stderr.
void qt_message_to_stderr(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    const char* level = nullptr;
    switch (type) {
        case QtInfoMsg:
            level = "INFO";
            break;
        case QtWarningMsg:
            level = "WARNING";
            break;
        case QtCriticalMsg:
            level = "CRITICAL";
            break;
        case QtFatalMsg:
            level = "FATAL";
            break;
        case QtDebugMsg:
            return;
    }
    const char* source = context.category != nullptr ? context.category : "default";
    const std::string line = std::string(level) + ":" + source + ":" + message.toStdString() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool is_windowed_run() {
#if defined(_WIN32)
    return GetConsoleWindow() == nullptr;
#else
    return isatty(STDOUT_FILENO) == 0 && isatty(STDERR_FILENO) == 0;
#endif
}

void _start_log() {
    if (is_windowed_run()) {
        start_log_in(app_folder());
    }
}

void start_log_in(const AppFolder& folder) {
    const auto path = folder.dir / "vandrel.log";
    if (!rotate_log(path)) {
        return;
    }
    Redirect& r = redirect();
    r.file = open_append(path);
    if (r.file == nullptr) {
        return;
    }
    int fds[2];
    if (!make_pipe(fds)) {
        return;
    }
#if defined(_WIN32)
    if (fileno(stdout) < 0) {
        freopen("NUL", "w", stdout);
    }
    if (fileno(stderr) < 0) {
        freopen("NUL", "w", stderr);
    }
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[1]);
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    r.writer = std::make_unique<LogWriter>(r.file);
    r.reader = std::thread(pump_pipe, fds[0], r.writer.get());
    qInstallMessageHandler(qt_message_to_stderr);

    diag(std::string(60, '='));
    diag(std::string(APP_TITLE) + " " + std::string(VERSION) +
         " starting  (folder: " + folder.dir.string() + ")");
    if (folder.fallback_from) {
        diag("App folder not writable: " + folder.fallback_from->string() + "  - using " +
             folder.dir.string());
    }
}

void stop_log() {
    Redirect& r = redirect();
    if (!r.reader.joinable()) {
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Pointing 1 and 2 at the file closes the pipe's last write ends: the reader drains
    // what is left and sees the end. Anything written later goes to the file unstamped.
    dup2(fileno(r.file), 1);
    dup2(fileno(r.file), 2);
    r.reader.join();
}

}  // namespace vandrel
