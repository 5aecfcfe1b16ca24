#pragma once
// The timing bar's canvas: a framed strip that paints the last drawing handed to it.

#include "app/timing_bar.h"

#include <QFrame>

namespace vandrel {

class BarCanvas : public QFrame {
    Q_OBJECT
public:
    explicit BarCanvas(QWidget* parent = nullptr);

    void show_drawing(BarDrawing drawing);
    const BarDrawing& drawing() const { return drawing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarDrawing drawing_;
};

}  // namespace vandrel
