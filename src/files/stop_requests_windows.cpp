#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "files/stop_requests.h"

namespace file_base {

namespace {

std::mutex mutex;
std::condition_variable arrived;
bool pending = false;

void note_request() {
    {
        std::lock_guard lock(mutex);
        pending = true;
    }
    arrived.notify_all();
}

// Runs on a thread of its own; the main loop ends the program, so the console waits for it.
BOOL WINAPI on_console_event(DWORD) {
    note_request();
    return TRUE;
}

}  // namespace

StopRequests::StopRequests() { SetConsoleCtrlHandler(on_console_event, TRUE); }

StopRequests::~StopRequests() { SetConsoleCtrlHandler(on_console_event, FALSE); }

bool StopRequests::arrived_within(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, timeout, [] { return pending; })) return false;
    pending = false;
    return true;
}

void StopRequests::raise() { note_request(); }

}  // namespace file_base
