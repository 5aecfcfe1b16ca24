#pragma once
// The timing bar's picture as data: one letter's elements against a millisecond scale with
// markers for the dit average, the dit/dah threshold and the 3-dit dah target. bar_drawing
// is pure, so its geometry can be checked without a widget; BarCanvas paints the result.

#include <optional>
#include <string>
#include <vector>

namespace vandrel {

struct BarElement {
    std::string element;  // "." or "-"
    double ms = 0;
    double thresh_ms = 0;  // the threshold it was judged against
};

struct BarState {
    double width = 0;  // the canvas's current width; drawn as at least 400
    double height = 96;
    double dit_ms = 0;
    double thresh_ms = 0;
    std::vector<BarElement> rows;
    std::optional<double> live_ms;  // how long the key has been down, while it is
    std::string letter;             // the ended letter's text, empty while keying
};

struct BarLine {
    double x = 0, y0 = 0, y1 = 0;  // vertical
    std::string colour;
    int dash_on = 0, dash_off = 0;
};

struct BarRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // filled, no outline
    std::string colour;
};

// Where (x, y) sits on the text's box.
enum class Anchor { top, left, centre, bottom_right };

struct BarText {
    double x = 0, y = 0;
    std::string text;
    Anchor anchor = Anchor::centre;
    int point_size = 8;
    bool bold = false;
    std::string colour;
};

struct BarDrawing {
    double span_ms = 0;
    std::vector<BarLine> lines;
    std::vector<BarRect> rects;
    std::vector<BarText> texts;
};

BarDrawing bar_drawing(const BarState& state);

}  // namespace vandrel
