/*
 * Small Qt helpers that size widgets in characters, wrap a widget or layout in a bare container
 * with margins, and set text and background colours through the widget's palette.
 */
#include "app/widget_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

namespace vandrel {

// Uses the advance of the digit '0': n = 8 with a 7-pixel '0' gives 56.
int chars(const QWidget* widget, int n) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * n;
}

QWidget* framed(QLayout* layout, int left, int top, int right, int bottom) {
    auto* box = new QWidget;
    layout->setContentsMargins(left, top, right, bottom);
    // Zero spacing leaves the margins as the only space around the contents.
    layout->setSpacing(0);
    box->setLayout(layout);
    return box;
}

QWidget* padded(QWidget* widget, int left, int top, int right, int bottom) {
    auto* layout = new QHBoxLayout;
    layout->addWidget(widget);
    return framed(layout, left, top, right, bottom);
}

QLabel* label(const QString& text, int before, int after, int above, int below) {
    auto* result = new QLabel(text);
    // QLabel takes left, top, right, bottom, so before, above, after and below map in that order.
    result->setContentsMargins(before, above, after, below);
    return result;
}

void set_text_colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    // Sets both roles so that labels and text-entry widgets take the colour.
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

void set_background(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // Without autoFillBackground the Window colour is not painted behind the widget.
    widget->setAutoFillBackground(true);
}

}  // namespace vandrel
