#pragma once
// Small layout helpers: sizes in characters and margins around widgets, as the window's
// rows are specified.

#include <QColor>
#include <QString>

class QBoxLayout;
class QLabel;
class QLayout;
class QWidget;

namespace vandrel {

// Width of n characters of the widget's font.
int chars(const QWidget* widget, int n);

// A bare container holding `layout`, with the given outer margins.
QWidget* framed(QLayout* layout, int left, int top, int right, int bottom);

// `widget` with extra space around it.
QWidget* padded(QWidget* widget, int left, int top, int right, int bottom);

QLabel* label(const QString& text, int before = 0, int after = 0, int above = 0, int below = 0);

void set_text_colour(QWidget* widget, const QColor& colour);
void set_background(QWidget* widget, const QColor& colour);

}  // namespace vandrel
