#pragma once

#include <QFont>

namespace vandrel {

// Consolas where it is installed, otherwise the system's fixed-width family.
QFont mono_font(int point_size, bool bold = false);

}  // namespace vandrel
