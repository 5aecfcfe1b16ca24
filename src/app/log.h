#pragma once
// The run log: rotation at start, per-line time stamps, and (in a windowed run) the
// redirect of everything the process writes to standard output and error.

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app_folder.h"

namespace vandrel {

// Puts `stamp` before every piece of `text` that begins a line; `at_line_start` carries
// over between calls, so a line written in several pieces gets one stamp.
std::string stamp_lines(std::string_view text, bool& at_line_start, std::string_view stamp);

// "%Y-%m-%d %H:%M:%S  " in local time.
std::string log_stamp(std::time_t when);

// A stamping text sink on an open file that it neither opens nor closes. Safe from any
// thread; one write is applied whole.
class LogWriter {
public:
    using Clock = std::function<std::time_t()>;
    explicit LogWriter(
        std::FILE* file, Clock now = [] { return std::time(nullptr); });

    void write(std::string_view text);
    void flush();

private:
    std::FILE* _file;
    Clock _now;
    std::mutex _mutex;
    bool _at_line_start = true;
};

// Moves a log larger than LOG_MAX to the same name plus ".old". False when that fails.
bool rotate_log(const std::filesystem::path& path);

// True when the program was started without a console: the Windows GUI build, or on
// other systems a start whose standard output and error are both not terminals.
bool is_windowed_run();

// Windowed run only: rotates and opens the log, sends standard output and error (file
// descriptors 1 and 2, so libraries' output too) and Qt's messages at info level and
// above through a LogWriter, and writes the banner. Any failure leaves output as it was.
void _start_log();

// The same in `folder`, whatever kind of run this is.
void start_log_in(const AppFolder& folder);

// Writes out whatever is still on its way to the log; called once at exit.
void stop_log();

}  // namespace vandrel
