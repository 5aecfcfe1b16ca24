#include "app/fonts.h"

#include <QFontDatabase>

namespace vandrel {

QFont mono_font(int point_size, bool bold) {
    static const QString family =
        QFontDatabase::hasFamily(QStringLiteral("Consolas"))
            ? QStringLiteral("Consolas")
            : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QFont font(family, point_size, bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace vandrel
