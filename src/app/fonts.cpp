#include "app/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace vandrel {

namespace {

// Consolas, else the system's fixed family when Qt knows it as fixed, else any family Qt
// knows as fixed, else the system's fixed family all the same (some monospaced families,
// Noto Sans Mono among them, are not flagged fixed although every glyph is equally wide).
QString mono_family() {
    if (QFontDatabase::hasFamily(QStringLiteral("Consolas"))) {
        return QStringLiteral("Consolas");
    }
    const QString system = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    if (QFontDatabase::isFixedPitch(system)) {
        return system;
    }
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) {
            return family;
        }
    }
    return system;
}

}  // namespace

QFont mono_font(int point_size, bool bold) {
    static const QString family = mono_family();
    QFont font(family, point_size, bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

bool renders_monospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
    for (const QChar c : QStringLiteral("il.W0 -")) {
        if (metrics.horizontalAdvance(c) != width) {
            return false;
        }
    }
    return true;
}

}  // namespace vandrel
