#pragma once
// The two-station simulator: stations A and B side by side, syncing through one bus file.

#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string_view>
#include <vector>

#include "sim_line_queue.h"
#include "sim_mode.h"

namespace mesh_sync::tool {

class StationPanel;

class SimWindow : public QWidget {
public:
    explicit SimWindow(const std::filesystem::path& bus_path, QWidget* parent = nullptr);
    ~SimWindow() override;

    // "A" or "B".
    StationPanel& station(std::string_view id);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Every 100 ms: hand each queued line to its station's node and show the change.
    void _drain();
    void _stop_stations();

    StationLineQueue _queue;  // outlives the panels' reader threads: they stop first
    std::vector<StationPanel*> _stations;
    QTimer _drain_timer;
};

}  // namespace mesh_sync::tool
