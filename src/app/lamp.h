#pragma once
// The key lamp: a 20 by 20 pixel circle whose fill shows whether the key is down.

#include <QColor>
#include <QWidget>

namespace vandrel {

class Lamp : public QWidget {
    Q_OBJECT
public:
    explicit Lamp(QWidget* parent = nullptr);

    void set_fill(const QColor& fill);
    QColor fill() const { return _fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _fill{0x55, 0x55, 0x55};
};

}  // namespace vandrel
