/*
 * Fills the simulator's Qt style sheet with the theme colours, styling widgets by the object names
 * the window and panels give them, such as station_panel, check_in and status.
 */
#include "sim_theme.h"

namespace mesh_sync::tool::theme {

QString style_sheet() {
    // Placeholders %1 to %9 take the nine colours of the first arg call, in order. %10 gets
    // ROW_HEIGHT from the second call, because arg fills the lowest-numbered placeholders first
    // and a multi-string arg takes at most nine.
    return QString(R"(
        QWidget#sim_window { background: %1; }
        QFrame#station_panel { background: %2; }
        QLabel { color: %4; font-family: Helvetica; }
        QLabel#footer, QLabel#status { color: %5; }
        QLineEdit { background: %3; color: %4; border: none; padding: 3px;
                    font: 13pt "Helvetica"; }
        QPushButton { color: %9; border: none; padding: 4px 12px; font: bold 11pt "Helvetica"; }
        QPushButton#check_in { background: %6; }
        QPushButton#check_out { background: %7; }
        QTreeWidget { background: %2; alternate-background-color: %2; color: %4; border: none;
                      font: 11pt "Helvetica"; }
        QTreeWidget::item { height: %10px; }
        QTreeWidget::item:selected { background: %8; color: %9; }
        QHeaderView::section { background: %3; color: %5; border: none; padding: 3px 4px;
                               font: bold 10pt "Helvetica"; }
    )")
        .arg(BACKGROUND, PANEL, SIDE_BAR, TEXT, MUTED, GREEN, AMBER, ACCENT, ON_COLOUR)
        .arg(ROW_HEIGHT);
}

}  // namespace mesh_sync::tool::theme
