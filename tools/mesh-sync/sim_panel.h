#pragma once
// One simulated station: its own roster copy, bus-file transport and mesh node, with a bib
// entry, check IN / OUT buttons, the table of runners seen and a status line.

#include <QFrame>
#include <filesystem>
#include <string>

#include "sim_line_queue.h"
#include "sync/bib_table.h"
#include "sync/mesh_node.h"
#include "transports/fake_mesh.h"

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace mesh_sync::tool {

class StationPanel : public QFrame {
public:
    // Starts the panel's transport; its lines go to `queue` for the window thread to drain.
    StationPanel(std::string station, std::string default_tent, const QString& colour,
                 const std::filesystem::path& bus_path, StationLineQueue& queue,
                 QWidget* parent = nullptr);
    ~StationPanel() override;

    void check_in();
    void check_out();
    // A line heard on the bus, on the window thread: merge it and show what changed.
    void receive(const std::string& line);
    // Sends the node's digests and repairs that are due.
    void tick();
    void stop();

    const std::string station;
    const std::string default_tent;

private:
    // The row of the bib in the entry, or nullptr after saying it is not on the roster.
    BibRow* _entered_row(std::string& bib);
    void _record(const std::string& bib, std::string_view tent, std::string_view intime,
                 std::string_view outtime, const BibRow& row, const QString& done);
    void _refresh(const std::string& flash_bib);

    BibTable _roster;
    FakeMesh _transport;
    MeshNode _node;
    QLineEdit* _entry;
    QTreeWidget* _table;
    QLabel* _status;
};

}  // namespace mesh_sync::tool
