/*
 * Paints a BarDrawing onto a framed strip. show_drawing stores the drawing and schedules a
 * repaint, and paintEvent draws the frame first, then the dashed vertical lines, then the filled
 * rectangles, then the texts. Because of that order, texts always sit on top of lines and
 * rectangles. Each text gets a box sized to itself and positioned by its anchor.
 */
#include "app/bar_canvas.h"

#include <QPainter>

#include "app/fonts.h"

namespace vandrel {

namespace {

// QColor parses the name; a name it cannot read gives an invalid colour.
QColor colour(const std::string& name) { return QColor(QString::fromStdString(name)); }

// The text's box placed so that its anchor point lands on (x, y).
QRectF placed(const QFontMetricsF& metrics, const BarText& text) {
    // The width comes from the text's bounding box, while the height is the font's full height, so
    // texts of one size share a box height. For bottom_right at (100, 50) with w 30 and h 12, the
    // box is (70, 38, 30, 12).
    const QRectF box = metrics.boundingRect(QString::fromStdString(text.text));
    const double w = box.width(), h = metrics.height();
    switch (text.anchor) {
        case Anchor::top:
            return {text.x - w / 2, text.y, w, h};
        case Anchor::left:
            return {text.x, text.y - h / 2, w, h};
        case Anchor::centre:
            return {text.x - w / 2, text.y - h / 2, w, h};
        case Anchor::bottom_right:
            return {text.x - w, text.y - h, w, h};
    }
    // Reached only by an anchor value outside the four cases; the text then gets an empty box.
    return {};
}

}  // namespace

BarCanvas::BarCanvas(QWidget* parent) : QFrame(parent) {}

void BarCanvas::show_drawing(BarDrawing drawing) {
    _drawing = std::move(drawing);
    update();
}

void BarCanvas::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    for (const BarLine& line : _drawing.lines) {
        QPen pen(colour(line.colour));
        // Qt measures dash lengths in units of the pen width.
        pen.setDashPattern({double(line.dash_on), double(line.dash_off)});
        painter.setPen(pen);
        painter.drawLine(QPointF(line.x, line.y0), QPointF(line.x, line.y1));
    }
    painter.setPen(Qt::NoPen);
    for (const BarRect& rect : _drawing.rects) {
        painter.fillRect(QRectF(QPointF(rect.x0, rect.y0), QPointF(rect.x1, rect.y1)),
                         colour(rect.colour));
    }
    for (const BarText& text : _drawing.texts) {
        const QFont font = mono_font(text.point_size, text.bold);
        painter.setFont(font);
        painter.setPen(colour(text.colour));
        // The box is sized to the text, so centring inside it puts the anchor point exactly where
        // the text says.
        painter.drawText(placed(QFontMetricsF(font), text), Qt::AlignCenter,
                         QString::fromStdString(text.text));
    }
}

}  // namespace vandrel
