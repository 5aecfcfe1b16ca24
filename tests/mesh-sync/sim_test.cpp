// The simulator window on the offscreen platform, both stations on a real bus file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "sim_panel.h"
#include "sim_theme.h"
#include "sim_window.h"
#include "sync/mesh_event.h"
#include "sync/record_line.h"

using namespace mesh_sync::tool;

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// Joins the list with " / " so a mismatch prints every row on one line.
void PrintTo(const QStringList& list, std::ostream* out) { PrintTo(list.join(" / "), out); }

namespace {

class SimWindowTest : public testing::Test {
protected:
    // Each test gets its own directory, named by PID and test name, so tests and parallel runs
    // never share a bus file. Showing the window starts both stations.
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() /
               ("sim_test_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(_dir);
        _window = std::make_unique<SimWindow>(_dir / "bus.log");
        _window->show();
    }
    void TearDown() override {
        // The window is destroyed before its directory is removed, so its stations stop before the
        // bus file goes.
        _window.reset();
        std::filesystem::remove_all(_dir);
    }

    // Looks up widgets by object name in the station's panel. It clears the entry, types the bib
    // and clicks the named button, the way a user would.
    void enter(const char* station, const QString& bib, const char* button) {
        StationPanel& panel = _window->station(station);
        auto* entry = panel.findChild<QLineEdit*>("bib_entry");
        entry->clear();
        QTest::keyClicks(entry, bib);
        QTest::mouseClick(panel.findChild<QPushButton*>(button), Qt::LeftButton);
    }

    QString status(const char* station) {
        return _window->station(station).findChild<QLabel*>("status")->text();
    }

    // The visible rows as "bib tent in out", with a "*" in front of a flashed row.
    QStringList rows(const char* station) {
        // Columns 0, 2, 3 and 4 give bib, tent, in and out; column 1 is skipped. trimmed() drops
        // the trailing space when there is no out time, e.g. "*103 Tent 1 08:00".
        auto* table = _window->station(station).findChild<QTreeWidget*>("table");
        QStringList shown;
        for (int i = 0; i < table->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = table->topLevelItem(i);
            // A row counts as flashed when its first cell's background is theme::FLASH.
            const bool flashed = item->background(0).color() == QColor(theme::FLASH);
            shown << QString("%1%2 %3 %4 %5")
                         .arg(flashed ? "*" : "", item->text(0), item->text(2), item->text(3),
                              item->text(4))
                         .trimmed();
        }
        return shown;
    }

    std::vector<std::string> bus_lines() {
        std::ifstream file(_dir / "bus.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    std::filesystem::path _dir;
    std::unique_ptr<SimWindow> _window;
};

QString now_hhmm() { return QTime::currentTime().toString("HH:mm"); }

}  // namespace

TEST_F(SimWindowTest, WindowAndStationsAsBuilt) {
    EXPECT_EQ(_window->windowTitle(), "Mesh sync sim - two stations on one bus");
    EXPECT_EQ(_window->size(), QSize(940, 560));
    EXPECT_EQ(_window->station("A").findChild<QLabel*>("heading")->text(),
              "Station A   (default: Tent 1)");
    EXPECT_EQ(_window->station("B").findChild<QLabel*>("heading")->text(),
              "Station B   (default: Brewery)");
    EXPECT_EQ(status("A"), "ready");
    EXPECT_TRUE(rows("A").isEmpty());
    EXPECT_EQ(_window->findChild<QLabel*>("footer")->text(),
              QString("bus: %1   -   check someone in on one side; watch it appear on the other")
                  .arg(QString::fromStdString((_dir / "bus.log").string())));
}

TEST_F(SimWindowTest, CheckInAtAAppearsFlashedAtB) {
    // The spaces around 103 are typed too. The status and rows show plain 103, so the entry is
    // trimmed.
    enter("A", " 103 ", "check_in");
    const QString in = now_hhmm();

    // A shows its own edit at once, before any bus poll.
    EXPECT_EQ(status("A"), "checked IN 103 @ Tent 1");
    EXPECT_EQ(rows("A"), QStringList{"*103 Tent 1 " + in});
    EXPECT_TRUE(_window->station("A").findChild<QLineEdit*>("bib_entry")->text().isEmpty());

    // Polls for up to 10s until B has read the line from the bus.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return status("B") == "<- synced bib 103 from mesh"; }, 10000))
        << status("B").toStdString();
    EXPECT_EQ(rows("B"), QStringList{"*103 Tent 1 " + in});

    // B checks the runner out; A takes the newer version over.
    enter("B", "103", "check_out");
    EXPECT_EQ(status("B"), "checked OUT 103");
    // After the check-out, A's row carries both the in time and the out time.
    const QString expected_a = "*103 Tent 1 " + in + " " + now_hhmm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows("A") == QStringList{expected_a}; }, 10000))
        << rows("A").join(" / ").toStdString();
    EXPECT_EQ(status("A"), "<- synced bib 103 from mesh");
}

TEST_F(SimWindowTest, TablesListCheckedInRunnersByBibNumber) {
    enter("A", "110", "check_in");
    enter("A", "102", "check_in");
    enter("B", "105", "check_in");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rows("B").size() == 3 && rows("A").size() == 3; }, 10000));
    const QString in = now_hhmm();
    // Both tables are sorted by bib number. Each runner keeps the default tent of the station that
    // checked it in: Tent 1 for A and Brewery for B.
    const QStringList expected{"102 Tent 1 " + in, "105 Brewery " + in, "110 Tent 1 " + in};
    // The flash marks are removed because which rows are still flashed depends on timing.
    EXPECT_EQ(rows("A").replaceInStrings("*", ""), expected);
    EXPECT_EQ(rows("B").replaceInStrings("*", ""), expected);
}

TEST_F(SimWindowTest, UnknownBibChangesNothing) {
    enter("A", "999", "check_in");
    EXPECT_EQ(status("A"), "bib '999' not on roster");
    // An empty bib is refused with the same message, showing empty quotes.
    enter("A", "", "check_out");
    EXPECT_EQ(status("A"), "bib '' not on roster");
    QTest::qWait(500);  // several polls and drains
    // A refused bib writes nothing to the bus and changes nothing at B.
    EXPECT_TRUE(bus_lines().empty());
    EXPECT_EQ(status("B"), "ready");
}

TEST_F(SimWindowTest, CheckOutWithoutCheckInUsesTheDefaultTentAndIsNotListed) {
    enter("B", "104", "check_out");
    EXPECT_EQ(status("B"), "checked OUT 104");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return status("A") == "<- synced bib 104 from mesh"; }, 10000));

    // Exactly one bus line: the check-out alone, with no in record written for it.
    const auto lines = bus_lines();
    ASSERT_EQ(lines.size(), 1u);
    const auto record = mesh_sync::parse_record(lines[0]);
    ASSERT_TRUE(record.has_value()) << lines[0];
    EXPECT_EQ(record->sender, "B");
    // The parsed line keeps the sender, the station's default tent, and the time in record.first.
    EXPECT_EQ(record->key.kind, mesh_sync::RecordKind::out_time) << "an out time alone";
    EXPECT_EQ(record->key.tent, "Brewery");
    EXPECT_EQ(record->record.first, now_hhmm().toStdString());
    EXPECT_TRUE(rows("A").isEmpty());
    EXPECT_TRUE(rows("B").isEmpty());
}

TEST_F(SimWindowTest, ClosingStopsBothStations) {
    _window->close();
    // A valid line appended after close must not be picked up. Both statuses stay at "ready".
    std::ofstream(_dir / "bus.log", std::ios::app) << "v1|X|1|1|101|T|08:00|||\n";
    QTest::qWait(500);
    EXPECT_EQ(status("A"), "ready");
    EXPECT_EQ(status("B"), "ready");
}
