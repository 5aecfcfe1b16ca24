/*
 * Builds one station's half of the simulator: a panel that owns its own demo roster, a bus-file
 * transport and a mesh node over both. Typed bibs go through check_in or check_out to _record,
 * which hands the new tent and times to the node and redraws the table. The transport's reader
 * thread only pushes each heard line onto the shared queue. The window later passes that line back
 * through receive on the window thread, which merges it and flashes the bib it named. tick lets
 * the node send whatever is due.
 */
#include "sim_panel.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <optional>

#include "sim_roster.h"
#include "sim_theme.h"
#include "sync/mesh_event.h"
#include "sync/record_line.h"

namespace mesh_sync::tool {

namespace {

constexpr double BUS_POLL = 0.15;
// The table's minimum height fits this many rows: 15 × ROW_HEIGHT 24 plus 28 for the heading gives
// 388 pixels.
constexpr int TABLE_ROWS = 15;

// Heading text and starting pixel width of one table column; the order of COLUMNS must match the
// order of the values each row is built from in _refresh.
struct Column {
    const char* heading;
    int width;
};
constexpr std::array<Column, 5> COLUMNS{
    {{"BIB", 50}, {"NAME", 150}, {"TENT", 90}, {"IN", 60}, {"OUT", 60}}};

// Converts with an explicit length, so a string_view that is not null-terminated still converts
// exactly its own bytes.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// Local wall-clock time as "HH:mm", the form written into the IN and OUT columns by check_in and
// check_out.
std::string clock_now() { return QTime::currentTime().toString("HH:mm").toStdString(); }

// Numeric bibs by value, others after them by text.
bool bib_before(const std::string& a, const std::string& b) {
    // A bib counts as numeric only when from_chars consumes every character: "12a" and an empty
    // bib give nullopt, while "007" gives 7.
    const auto number = [](const std::string& bib) -> std::optional<long long> {
        long long value = 0;
        const auto [end, error] = std::from_chars(bib.data(), bib.data() + bib.size(), value);
        if (error != std::errc{} || end != bib.data() + bib.size()) return std::nullopt;
        return value;
    };
    const auto na = number(a);
    const auto nb = number(b);
    // Both numeric: compared by value, so "9" comes before "10", where a text compare would put
    // "10" first.
    if (na && nb) return *na < *nb;
    // Exactly one side is numeric, and a comes first only if it is that side: "9" sorts before
    // "A1".
    if (na || nb) return na.has_value();
    return a < b;
}

// Builds the empty table with one header column per COLUMNS entry and no tree decoration; _refresh
// fills in the rows.
QTreeWidget* make_table() {
    auto* table = new QTreeWidget;
    table->setObjectName("table");
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setColumnCount(static_cast<int>(COLUMNS.size()));
    QStringList headings;
    for (const Column& column : COLUMNS) headings << column.heading;
    table->setHeaderLabels(headings);
    for (int i = 0; i < static_cast<int>(COLUMNS.size()); ++i) {
        table->setColumnWidth(i, COLUMNS[i].width);
        table->headerItem()->setTextAlignment(i, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The last column (OUT) stretches to take any spare width, so its 60 pixels act as a minimum.
    table->header()->setStretchLastSection(true);
    table->setMinimumHeight(TABLE_ROWS * theme::ROW_HEIGHT + 28);
    return table;
}

}  // namespace

// The queue is captured by reference in on_receive, so it must outlive this panel's transport
// thread. Member initialisers run in declaration order, which builds _node after the roster copy
// and the transport it is given.
StationPanel::StationPanel(std::string station_, std::string default_tent_, const QString& colour,
                           const std::filesystem::path& bus_path, StationLineQueue& queue,
                           QWidget* parent)
    : QFrame(parent),
      station(std::move(station_)),
      default_tent(std::move(default_tent_)),
      _roster(demo_roster()),
      _transport(bus_path, BUS_POLL),
      _node(station, _roster, _transport) {
    // Every node call stays on the window thread: the reader thread only queues the line.
    _transport.on_receive = [&queue, id = station](const std::string& line) {
        // The station id is captured by value, so the reader thread touches no panel member; the
        // window routes the line back to this panel by that id.
        queue.push(id, line);
    };

    setObjectName("station_panel");
    auto* heading =
        new QLabel(QString("Station %1   (default: %2)").arg(text(station), text(default_tent)));
    heading->setObjectName("heading");
    heading->setStyleSheet(QString("color: %1; font: bold 14pt \"Helvetica\";").arg(colour));

    _entry = new QLineEdit;
    _entry->setObjectName("bib_entry");
    // Wide enough for eight digit widths, plus 16 pixels of padding.
    _entry->setFixedWidth(_entry->fontMetrics().horizontalAdvance('0') * 8 + 16);
    auto* check_in_button = new QPushButton("Check IN");
    check_in_button->setObjectName("check_in");
    auto* check_out_button = new QPushButton("Check OUT");
    check_out_button->setObjectName("check_out");
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel("Bib#"));
    bar->addWidget(_entry);
    bar->addWidget(check_in_button);
    bar->addWidget(check_out_button);
    bar->addStretch();

    _table = make_table();
    _status = new QLabel("ready");
    _status->setObjectName("status");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(bar);
    layout->addWidget(_table, 1);
    layout->addWidget(_status);

    connect(check_in_button, &QPushButton::clicked, this, [this] { check_in(); });
    connect(check_out_button, &QPushButton::clicked, this, [this] { check_out(); });
    // Enter in the bib field checks the runner in, like the IN button; checking out always needs
    // its button.
    connect(_entry, &QLineEdit::returnPressed, this, [this] { check_in(); });

    // The transport starts only after on_receive is set and every widget exists, so the first
    // heard line already has a queue to land in.
    _transport.start();
    _refresh({});
}

// Stopping the transport here keeps its thread from pushing lines after the panel is gone; the
// window may already have called stop on close.
StationPanel::~StationPanel() { stop(); }

void StationPanel::stop() { _transport.stop(); }

// Writes the default tent and the current time as IN, and carries the row's existing OUT time over
// unchanged.
void StationPanel::check_in() {
    std::string bib;
    const BibRow* row = _entered_row(bib);
    if (row == nullptr) return;
    _record(bib, default_tent, clock_now(), row->get(COL_OUTTIME), *row,
            QString("checked IN %1 @ %2").arg(text(bib), text(default_tent)));
}

void StationPanel::check_out() {
    std::string bib;
    const BibRow* row = _entered_row(bib);
    if (row == nullptr) return;
    // Keeps the tent the runner already has and falls back to the default tent only when that is
    // empty; IN is kept and OUT is stamped now.
    const std::string_view tent = row->get(COL_TENT).empty() ? default_tent : row->get(COL_TENT);
    _record(bib, tent, row->get(COL_INTIME), clock_now(), *row,
            QString("checked OUT %1").arg(text(bib)));
}

// The entry is trimmed before the lookup, so " 101 " finds bib 101; the trimmed text comes back
// through `bib` even when the lookup fails.
BibRow* StationPanel::_entered_row(std::string& bib) {
    bib = _entry->text().trimmed().toStdString();
    BibRow* row = _roster.find(bib);
    if (row == nullptr) _status->setText(QString("bib '%1' not on roster").arg(text(bib)));
    return row;
}

// Whether local_change succeeds or throws, the entry is cleared and the table is redrawn with the
// bib flashed; only the status text tells the two outcomes apart.
void StationPanel::_record(const std::string& bib, std::string_view tent, std::string_view intime,
                           std::string_view outtime, const BibRow& row, const QString& done) {
    // local_change rewrites the row these views point into: copy them first.
    const std::string values[] = {std::string(tent), std::string(intime), std::string(outtime),
                                  std::string(row.get(COL_COMMENT))};
    try {
        // The row's existing comment is passed back as it is, so a check-in or check-out never
        // alters it.
        _node.local_change(bib, values[0], values[1], values[2], values[3]);
        _status->setText(done);
    } catch (const std::exception& error) {
        _status->setText(QString("not sent: %1").arg(error.what()));
    }
    _entry->clear();
    _refresh(bib);
}

// An exception from the node's tick is swallowed, so one failure does not stop the window's drain
// timer from calling again.
void StationPanel::tick() {
    try {
        _node.tick();
    } catch (const std::exception&) {
        // a failed repair line stays queued for the next tick
    }
}

// The line is merged first. It is then parsed only to find the bib to flash: a record line gives
// its bib directly, otherwise parse is tried, and a line that neither accepts flashes nothing.
void StationPanel::receive(const std::string& line) {
    _node._on_text(line);
    std::optional<std::string> bib;
    if (const auto record = parse_record(line)) {
        bib = record->bib;
    } else {
        try {
            bib = parse(line).bib;
        } catch (const std::exception&) {
            // heartbeats, digests, chat and foreign lines name no bib
        }
    }
    // A line that names no bib still redraws the table, but leaves the status text as it was.
    _refresh(bib.value_or(""));
    if (bib) _status->setText(QString("<- synced bib %1 from mesh").arg(text(*bib)));
}

// Rebuilds the whole table on every call, listing only runners that have an IN time, sorted by
// bib_before; the row whose bib equals flash_bib gets the flash background.
void StationPanel::_refresh(const std::string& flash_bib) {
    std::vector<std::pair<std::string, const BibRow*>> shown;
    for (const auto& [bib, row] : _roster) {
        // The pointers point into _roster and stay valid only because nothing changes the roster
        // during this redraw.
        if (!row.get(COL_INTIME).empty()) shown.emplace_back(bib, &row);
    }
    std::ranges::sort(shown, bib_before,
                      [](const auto& entry) -> const std::string& { return entry.first; });

    _table->clear();
    for (const auto& [bib, row] : shown) {
        // The name shows as "Last, First", so a row with neither name shows just ", ".
        auto* item = new QTreeWidgetItem(QStringList{
            text(bib), QString("%1, %2").arg(text(row->get("Last")), text(row->get("First"))),
            text(row->get(COL_TENT)), text(row->get(COL_INTIME)), text(row->get(COL_OUTTIME))});
        if (bib == flash_bib) {
            for (int i = 0; i < item->columnCount(); ++i)
                item->setBackground(i, QColor(theme::FLASH));
        }
        _table->addTopLevelItem(item);
    }
}

}  // namespace mesh_sync::tool
