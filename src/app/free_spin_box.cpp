/*
 * A spin box that keeps its value only as the text of its line edit. validate accepts anything
 * typed, and the number is parsed only when needed. The arrows and the wheel go through stepBy,
 * which parses the text, adds whole steps and clamps to the range. It then writes the result back
 * with the decimals taken from the step and emits stepped.
 */
#include "app/free_spin_box.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <cmath>

#include "app/settings_rules.h"

namespace vandrel {

FreeSpinBox::FreeSpinBox(double low, double high, double step, QWidget* parent)
    : QAbstractSpinBox(parent), _low(low), _high(high), _step(step), _decimals(0) {
    // As many decimals as the step has: 1 -> "16", 0.1 -> "2.6".
    while (_decimals < 6 && std::abs(step * std::pow(10, _decimals) -
                                     std::round(step * std::pow(10, _decimals))) > 1e-9) {
        ++_decimals;
    }
    setAccelerated(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

QString FreeSpinBox::text() const { return lineEdit()->text(); }

void FreeSpinBox::setText(const QString& text) { lineEdit()->setText(text); }

QSize FreeSpinBox::sizeHint() const {
    // Six characters of text beside the arrows.
    ensurePolished();
    const int text_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 6 + 4;
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize content(text_width, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize FreeSpinBox::minimumSizeHint() const { return sizeHint(); }

// Nothing typed is ever rejected; the text is parsed with limits only when it is read.
QValidator::State FreeSpinBox::validate(QString&, int&) const { return QValidator::Acceptable; }

void FreeSpinBox::stepBy(int steps) {
    // Unreadable text starts the step from the low end. With "2.6", a step of 0.1 and one step up,
    // the result is 2.7; at the high end of 4.0 it stays 4.0.
    const double from = _num(text().toStdString(), _low, _low, _high);
    const double to = std::clamp(from + steps * _step, _low, _high);
    setText(QString::number(to, 'f', _decimals));
    emit stepped();
}

// Both arrows stay enabled even at the limits; stepBy's clamp keeps the value in range.
QAbstractSpinBox::StepEnabled FreeSpinBox::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

}  // namespace vandrel
