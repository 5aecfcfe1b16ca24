#include "app/timing_bar.h"

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

constexpr double LEFT = 10, RIGHT = 90, TOP = 6, BOTTOM = 20;
constexpr const char* DIT_GREEN = "#3a9a4a";
constexpr const char* DAH_BLUE = "#3a6ac8";

// "dit 80", "- 400": whole milliseconds, cut toward zero.
std::string with_ms(const std::string& label, double ms) {
    return label + " " + std::to_string(static_cast<long long>(std::trunc(ms)));
}

// Roughly how wide the monospaced font at this point size draws the text: 0.62 em a character at
// 96 pixels per inch.
double text_width(const std::string& text, double points) {
    const auto chars = std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return static_cast<double>(chars) * 0.62 * points * 96 / 72;
}

// The point size, at most `points` and at least 6, at which the text fits `width` pixels.
int fitting(const std::string& text, int points, double width) {
    const double wide = text_width(text, points);
    if (wide <= width) return points;
    return std::max(6, static_cast<int>(std::floor(points * width / wide)));
}

}  // namespace

BarDrawing bar_drawing(const BarState& s) {
    const double w = std::max(s.width, 400.0);
    const double h = s.height;
    const double target = 3 * s.dit_ms;

    double longest = s.live_ms.value_or(0);
    for (const BarElement& row : s.rows) {
        longest = std::max(longest, row.ms);
    }
    BarDrawing d;
    d.span_ms = std::max({1.25 * target, 1.1 * longest, 300.0});
    const auto x = [&](double ms) {
        return LEFT + (w - LEFT - RIGHT) * std::min(ms, d.span_ms) / d.span_ms;
    };

    struct Marker {
        double ms;
        const char* colour;
        int dash_on;
        const char* label;
    };
    // A label sits centred under its marker unless the one before it is in the way: after a
    // long element the markers crowd together at the left.
    double free_from = 0;
    for (const Marker& m :
         {Marker{s.dit_ms, DIT_GREEN, 2, "dit"}, Marker{s.thresh_ms, "#d03030", 5, "threshold"},
          Marker{target, DAH_BLUE, 2, "3x dit"}}) {
        d.lines.push_back({x(m.ms), TOP, h - BOTTOM, m.colour, m.dash_on, 3});
        const std::string label = with_ms(m.label, m.ms);
        const double half = text_width(label, 8) / 2;
        const double centre = std::max(x(m.ms), free_from + half);
        d.texts.push_back({centre, h - BOTTOM + 3, label, Anchor::top, 8, false, m.colour});
        free_from = centre + half + 8;
    }

    const std::size_t n = s.rows.size() + (s.live_ms ? 1 : 0);
    const double row_h = (h - TOP - BOTTOM - 4) / static_cast<double>(std::max<std::size_t>(n, 4));
    const double bh = std::max(4.0, row_h - 3);
    std::string pattern;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const BarElement& row = s.rows[i];
        const bool close = std::abs(row.ms - row.thresh_ms) < 0.15 * row.thresh_ms;
        const char* colour = close ? "#e08a00" : row.element == "." ? DIT_GREEN : DAH_BLUE;
        const double y = TOP + static_cast<double>(i) * row_h;
        d.rects.push_back({LEFT, y, x(row.ms), y + bh, colour});
        d.texts.push_back({x(row.ms) + 4, y + row_h / 2, with_ms(row.element, row.ms), Anchor::left,
                           8, false, "#444444"});
        pattern += row.element;
    }
    if (s.live_ms) {
        const double y = TOP + static_cast<double>(s.rows.size()) * row_h;
        d.rects.push_back({LEFT, y, x(*s.live_ms), y + bh, "#aaaaaa"});
    }

    const bool ended = !s.letter.empty();
    const std::string big = ended ? s.letter : pattern;
    if (!big.empty()) {
        const double cx = w - RIGHT / 2;
        // Long texts ("<SOS>", "[-.----.]") shrink to stay inside the right margin.
        const double room = RIGHT - 6;
        d.texts.push_back({cx, (h - BOTTOM) / 2 - 6, big, Anchor::centre,
                           fitting(big, ended ? 22 : 14, room), true,
                           ended ? "#222222" : "#999999"});
        if (ended) {
            d.texts.push_back({cx, (h - BOTTOM) / 2 + 16, pattern, Anchor::centre,
                               fitting(pattern, 10, room), false, "#666666"});
        }
    }
    d.texts.push_back(
        {w - 4, h - 3, "orange = near threshold", Anchor::bottom_right, 7, false, "#999999"});
    return d;
}

}  // namespace vandrel
