#pragma once
// The simulator's dark look: colours, fonts and the style sheet that applies them.

#include <QString>

namespace mesh_sync::tool::theme {

inline const QString BACKGROUND = "#1b1e26";
inline const QString PANEL = "#222632";
inline const QString SIDE_BAR = "#2a2f3b";  // side bars, table headings and entry fields
inline const QString TEXT = "#e7ecf3";
inline const QString MUTED = "#8a93a6";
inline const QString GREEN = "#36c98d";
inline const QString AMBER = "#e0a83a";
inline const QString ACCENT = "#46c6c6";
inline const QString ON_COLOUR = "#0d1117";  // text on coloured buttons and selected rows
inline const QString FLASH = "#3a4a44";      // the row that just changed

inline constexpr int ROW_HEIGHT = 24;

QString style_sheet();

}  // namespace mesh_sync::tool::theme
