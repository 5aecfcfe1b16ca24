#pragma once
// The thread on which this process's Qt Bluetooth objects live, with a Qt event loop of its
// own, so that neither an Asio loop nor a window's event loop ever waits for the radio stack.
//
// In a process with a QCoreApplication (the window) it runs an event loop beside the window's
// thread. Without one (the command-line tools) the thread creates the QCoreApplication that
// Qt's event loops need, and so becomes Qt's main thread; no QCoreApplication may be made on
// another thread afterwards. The thread lasts until the process ends, and runs all work
// queued before it ends.

#include <functional>

namespace meshcore {

// Queues work for the Qt thread, starting it on first use; never blocks on the work.
void run_on_qt_thread(std::function<void()> work);

}  // namespace meshcore
