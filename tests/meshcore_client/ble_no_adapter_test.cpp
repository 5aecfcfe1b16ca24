// The real Qt Bluetooth stack on a machine without an adapter, in a process without a
// QCoreApplication (as the command-line tools run it): the link makes its own Qt thread.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ble_open_fixture.h"

namespace meshcore {
namespace {

using namespace std::chrono_literals;

TEST(BleNoAdapter, OpenFailsAtOnceWithAnOperatorText) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    for (std::optional<std::string> address :
         {std::optional<std::string>(), std::optional<std::string>("C8:2E:18:0A:11:F2"),
          std::optional<std::string>("Base Camp")}) {
        const BleOpenOutcome outcome = open_ble_and_wait(address);
        EXPECT_EQ(outcome.error, NO_ADAPTER) << address.value_or("(none)");
        EXPECT_LT(outcome.took, 5s);
    }
}

}  // namespace
}  // namespace meshcore
