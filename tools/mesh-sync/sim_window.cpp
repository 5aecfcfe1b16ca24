/*
 * Builds the two-station simulator window and drives it. Two StationPanel widgets share one bus
 * file and one line queue. A 100 ms timer drains the queue, hands each line to the panel whose id
 * it carries, then ticks every panel. _sim checks for a display, starts Qt with the Fusion style
 * and runs the window until it closes. On close or destruction the timer stops first, then every
 * panel's transport.
 */
#include "sim_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <cstdlib>
#include <iostream>

#include "sim_panel.h"
#include "sim_theme.h"

namespace mesh_sync::tool {

namespace {

// Interval of the drain timer; each drain also ticks every panel, so node ticks run at this rate
// too.
constexpr int DRAIN_MS = 100;

// A display counts as present when any of these variables is set and non-empty; QT_QPA_PLATFORM
// also admits offscreen runs that have no X or Wayland.
bool display_available() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Covers what the style sheet leaves untouched; Base and AlternateBase are both PANEL, so table
// rows never alternate colour.
QPalette dark_palette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(theme::BACKGROUND));
    palette.setColor(QPalette::WindowText, QColor(theme::TEXT));
    palette.setColor(QPalette::Base, QColor(theme::PANEL));
    palette.setColor(QPalette::AlternateBase, QColor(theme::PANEL));
    palette.setColor(QPalette::Text, QColor(theme::TEXT));
    palette.setColor(QPalette::Button, QColor(theme::SIDE_BAR));
    palette.setColor(QPalette::ButtonText, QColor(theme::TEXT));
    palette.setColor(QPalette::Highlight, QColor(theme::ACCENT));
    palette.setColor(QPalette::HighlightedText, QColor(theme::ON_COLOUR));
    palette.setColor(QPalette::PlaceholderText, QColor(theme::MUTED));
    return palette;
}

}  // namespace

SimWindow::SimWindow(const std::filesystem::path& bus_path, QWidget* parent) : QWidget(parent) {
    setObjectName("sim_window");
    setWindowTitle("Mesh sync sim - two stations on one bus");
    resize(940, 560);
    setPalette(dark_palette());
    setAutoFillBackground(true);
    setStyleSheet(theme::style_sheet());

    auto* panels = new QHBoxLayout;
    // Panels are created without a parent; adding them through the layout reparents them to this
    // window, which then owns and deletes them.
    _stations.push_back(new StationPanel("A", "Tent 1", theme::ACCENT, bus_path, _queue));
    _stations.push_back(new StationPanel("B", "Brewery", theme::GREEN, bus_path, _queue));
    for (StationPanel* panel : _stations) panels->addWidget(panel, 1);

    auto* footer = new QLabel(
        QString("bus: %1   -   check someone in on one side; watch it appear on the other")
            .arg(QString::fromStdString(bus_path.string())));
    footer->setObjectName("footer");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(panels, 1);
    layout->addWidget(footer);

    connect(&_drain_timer, &QTimer::timeout, this, [this] { _drain(); });
    _drain_timer.start(DRAIN_MS);
}

SimWindow::~SimWindow() { _stop_stations(); }

// Linear search by station id; an unknown id throws out_of_range rather than handing back a null
// reference.
StationPanel& SimWindow::station(std::string_view id) {
    for (StationPanel* panel : _stations) {
        if (panel->station == id) return *panel;
    }
    throw std::out_of_range("no station " + std::string(id));
}

// The timer stops before the transports do, so no drain runs against stations that are shutting
// down.
void SimWindow::closeEvent(QCloseEvent* event) {
    _drain_timer.stop();
    _stop_stations();
    event->accept();
}

void SimWindow::_stop_stations() {
    for (StationPanel* panel : _stations) panel->stop();
}

void SimWindow::_drain() {
    // take_all empties the queue in one go; each line is delivered in queue order, and only to the
    // panel whose id matches the one that heard it.
    for (const auto& [id, line] : _queue.take_all()) {
        for (StationPanel* panel : _stations) {
            if (panel->station == id) panel->receive(line);
        }
    }
    // Ticks run after the lines are delivered, so what a node sends already reflects everything
    // heard in this drain.
    for (StationPanel* panel : _stations) panel->tick();
}

int _sim(const std::filesystem::path& bus_path, int argc, char** argv) {
    std::cout << "Sim bus file: " << bus_path.string() << std::endl;
    // Checked before any QApplication exists, so a missing display gives exit status 1 and a hint
    // instead of a Qt platform failure.
    if (!display_available()) {
        std::cerr << "mesh-sync: --sim opens a window and needs a display; set DISPLAY, or "
                     "QT_QPA_PLATFORM=offscreen to run it without one."
                  << std::endl;
        return 1;
    }
    QApplication app(argc, argv);
    // Fusion is used when the style factory can make it; otherwise the platform's default style
    // stays.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    try {
        // An exception from building the window or from the event loop is reported and gives exit
        // status 1.
        SimWindow window(bus_path);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::cerr << "mesh-sync: cannot start the simulator: " << error.what() << std::endl;
        return 1;
    }
}

}  // namespace mesh_sync::tool
