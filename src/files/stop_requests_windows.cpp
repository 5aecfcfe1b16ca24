#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "files/stop_requests.h"

namespace file_base {

namespace {

std::mutex mutex;
std::condition_variable arrived;
bool pending = false;
bool finished = false;  // the program is done with its stop

void note_request() {
    {
        std::lock_guard lock(mutex);
        pending = true;
    }
    arrived.notify_all();
}

// Runs on a thread of its own. Ctrl-C and Ctrl-Break leave the ending to the main loop; closing
// the window, logging off or shutting down end the process as soon as this returns, so it waits
// for the main loop to finish its stop, within the 5 seconds the system allows.
BOOL WINAPI on_console_event(DWORD event) {
    note_request();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::milliseconds(4500), [] { return finished; });
    }
    return TRUE;
}

}  // namespace

StopRequests::StopRequests() { SetConsoleCtrlHandler(on_console_event, TRUE); }

StopRequests::~StopRequests() {
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    arrived.notify_all();
    SetConsoleCtrlHandler(on_console_event, FALSE);
}

bool StopRequests::arrived_within(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, timeout, [] { return pending; })) return false;
    pending = false;
    return true;
}

void StopRequests::raise() { note_request(); }

}  // namespace file_base
