#pragma once
// A spin box that keeps whatever text the operator types; its arrows step from the number
// the text holds and stay within the range. Reading the value back is the caller's job.

#include <QAbstractSpinBox>

namespace vandrel {

class FreeSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    FreeSpinBox(double low, double high, double step, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void stepBy(int steps) override;

signals:
    // An arrow (button, key or wheel) changed the text.
    void stepped();

protected:
    StepEnabled stepEnabled() const override;

private:
    double _low, _high, _step;
    int _decimals;
};

}  // namespace vandrel
