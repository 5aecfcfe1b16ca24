// Jobs still queued for the Qt thread when the window's application ends must run: Qt
// delivers no events once the application is gone, and a Bluetooth radio whose deletion was
// dropped there leaked. LeakSanitizer (scripts/test --sanitize) catches a dropped job here.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "meshcore_client/qt_thread.h"

namespace meshcore {
namespace {

using namespace std::chrono_literals;

TEST(QtThreadBesideAWindow, JobsQueuedAsTheProcessEndsStillRun) {
    // Keeps the Qt thread busy until the application is gone, as a radio still closing is.
    run_on_qt_thread([] { std::this_thread::sleep_for(300ms); });
    auto* held = new int(7);
    run_on_qt_thread([held] {
        // Queued by a job, as the radio's deletion is queued by its last close.
        run_on_qt_thread([held] { delete held; });
    });
}

}  // namespace
}  // namespace meshcore
