#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "files/console_input.h"

namespace file_base {

namespace {

// Windows cannot wait on a pipe and a console alike with a time-out, so one thread blocks in
// ReadFile and hands over what it read. It runs until the end of the input or of the program.
class Reader {
public:
    Reader() {
        std::thread([this] { run(); }).detach();
    }

    std::optional<std::string> take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, timeout, [this] { return !_bytes.empty() || _ended; });
        if (_bytes.empty() && _ended) return std::nullopt;
        return std::exchange(_bytes, {});
    }

private:
    void run() {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        char buffer[4096];
        for (;;) {
            DWORD got = 0;
            const bool ok = ReadFile(input, buffer, sizeof buffer, &got, nullptr) != 0;
            {
                std::lock_guard lock(_mutex);
                if (!ok || got == 0) {
                    _ended = true;
                } else {
                    _bytes.append(buffer, got);
                }
            }
            _changed.notify_all();
            if (!ok || got == 0) return;
        }
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _bytes;
    bool _ended = false;
};

}  // namespace

std::optional<std::string> read_console_input(std::chrono::milliseconds timeout) {
    static Reader* reader = new Reader;  // never freed: its thread may outlive main
    return reader->take(timeout);
}

}  // namespace file_base
