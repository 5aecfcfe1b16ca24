// As ble_no_adapter_test, in a process whose main thread runs a QApplication (as the window
// does): the link's Qt objects live on a QThread beside it, and the open never waits on the
// main thread's event loop, which this test does not run.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "ble_open_fixture.h"

namespace meshcore {
namespace {

using namespace std::chrono_literals;

TEST(BleNoAdapterBesideAWindow, OpenFailsAtOnceWithAnOperatorText) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    ASSERT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    const BleOpenOutcome outcome = open_ble_and_wait(std::nullopt);
    EXPECT_EQ(outcome.error, NO_ADAPTER);
    EXPECT_LT(outcome.took, 5s);
}

}  // namespace
}  // namespace meshcore
