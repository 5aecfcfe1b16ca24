#pragma once

#include <QFont>

namespace vandrel {

// Consolas where it is installed, otherwise a fixed-width family (see fonts.cpp).
QFont mono_font(int point_size, bool bold = false);

// Whether the font's glyphs all advance by the same width, whatever the font says of itself.
bool renders_monospaced(const QFont& font);

}  // namespace vandrel
