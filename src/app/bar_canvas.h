#pragma once
// The timing bar's canvas: a framed strip that paints the last drawing handed to it.

#include <QFrame>

#include "app/timing_bar.h"

namespace vandrel {

class BarCanvas : public QFrame {
    Q_OBJECT
public:
    explicit BarCanvas(QWidget* parent = nullptr);

    void show_drawing(BarDrawing drawing);
    const BarDrawing& drawing() const { return _drawing; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarDrawing _drawing;
};

}  // namespace vandrel
