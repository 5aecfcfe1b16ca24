/*
 * Paints the key lamp as a borderless, antialiased 14-pixel circle centred in its fixed 20 by 20
 * box; set_fill schedules a repaint only when the colour changes.
 */
#include "app/lamp.h"

#include <QPainter>

namespace vandrel {

Lamp::Lamp(QWidget* parent) : QWidget(parent) {
    setFixedSize(20, 20);
    setFocusPolicy(Qt::NoFocus);
}

void Lamp::set_fill(const QColor& fill) {
    if (fill != _fill) {
        _fill = fill;
        update();
    }
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_fill);
    painter.drawEllipse(QRectF(3, 3, 14, 14));
}

}  // namespace vandrel
