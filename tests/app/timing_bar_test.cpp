// The timing bar's picture as computed by bar_drawing: markers, scale, rows, colours, the
// live row, the letter and the legend.
#include "app/timing_bar.h"

#include <gtest/gtest.h>

using namespace vandrel;

namespace {

// Builds the state for 15 WPM, where a dit is 1200/15 = 80 ms and the 160 ms threshold is two
// dits. The 900 px width gives the drawing area of 10 to 810 px that x_of assumes.
BarState at_15_wpm(std::vector<BarElement> rows = {}) {
    BarState state;
    state.width = 900;
    state.dit_ms = 80;
    state.thresh_ms = 160;
    state.rows = std::move(rows);
    return state;
}

// x of a length on a 900 px canvas: the drawing area runs from 10 to 810 px.
double x_of(double ms, double span) { return 10 + 800 * std::min(ms, span) / span; }

// Returns the first text with exactly this string, or nullptr, so callers check for null before
// dereferencing. If two texts share a string, only the first is found.
const BarText* find_text(const BarDrawing& d, const std::string& text) {
    for (const BarText& t : d.texts) {
        if (t.text == text) return &t;
    }
    return nullptr;
}

}  // namespace

TEST(TimingBar, EmptyBarAtTheDefaultSpeedShowsTheThreeMarkersAndTheLegend) {
    const BarDrawing d = bar_drawing(at_15_wpm());
    // With no rows the span is 300 ms, so the dit marker lands at 10 + 800 × 80/300 ≈ 223.3 px.
    EXPECT_DOUBLE_EQ(d.span_ms, 300);
    EXPECT_TRUE(d.rects.empty());
    ASSERT_EQ(d.lines.size(), 3u);
    // The four texts are the three marker labels and the legend: with nothing keyed there is no
    // row text and no letter.
    ASSERT_EQ(d.texts.size(), 4u);

    struct Expected {
        double ms;
        std::string colour;
        int dash_on;
        std::string label;
    };
    // The dit and 3x dit markers share the short dash of 2 px on, and the threshold uses 5 px on.
    // All three use 3 px off.
    const Expected expected[] = {{80, "#3a9a4a", 2, "dit 80"},
                                 {160, "#d03030", 5, "threshold 160"},
                                 {240, "#3a6ac8", 2, "3x dit 240"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const BarLine& line = d.lines[i];
        EXPECT_DOUBLE_EQ(line.x, x_of(expected[i].ms, 300)) << expected[i].label;
        EXPECT_EQ(line.y0, 6);
        EXPECT_EQ(line.y1, 76);
        EXPECT_EQ(line.colour, expected[i].colour);
        EXPECT_EQ(line.dash_on, expected[i].dash_on);
        EXPECT_EQ(line.dash_off, 3);
        const BarText* label = find_text(d, expected[i].label);
        ASSERT_NE(label, nullptr) << expected[i].label;
        EXPECT_DOUBLE_EQ(label->x, line.x);
        // Labels hang from y 79, just below the 76 px bottom of the marker lines.
        EXPECT_EQ(label->y, 79);
        EXPECT_EQ(label->anchor, Anchor::top);
        EXPECT_EQ(label->point_size, 8);
        EXPECT_EQ(label->colour, expected[i].colour);
    }
    const BarText* legend = find_text(d, "orange = near threshold");
    ASSERT_NE(legend, nullptr);
    // The legend sits 4 px in from the 900 px right edge.
    EXPECT_EQ(legend->x, 896);
    EXPECT_EQ(legend->y, 93);
    EXPECT_EQ(legend->anchor, Anchor::bottom_right);
    EXPECT_EQ(legend->point_size, 7);
    EXPECT_EQ(legend->colour, "#999999");
}

TEST(TimingBar, LabelsCutMillisecondsTowardZeroAndTheCanvasIsAtLeast400Wide) {
    BarState state = at_15_wpm();
    state.width = 250;
    state.dit_ms = 73.9;
    state.thresh_ms = 147.99;
    // The 250 px request is widened to 400, so the legend sits at 400 − 4 = 396. 3 × 73.9 = 221.7
    // is shown as 221, and 147.99 as 147.
    const BarDrawing d = bar_drawing(state);
    EXPECT_NE(find_text(d, "dit 73"), nullptr);
    EXPECT_NE(find_text(d, "threshold 147"), nullptr);
    EXPECT_NE(find_text(d, "3x dit 221"), nullptr);
    EXPECT_EQ(find_text(d, "orange = near threshold")->x, 396);
}

TEST(TimingBar, ALongDahStretchesTheSpanAndEndsAtOneOverOnePointOne) {
    const BarDrawing d = bar_drawing(at_15_wpm({{"-", 400, 160}}));
    // 400 ms × 1.1 = 440 ms, so the longest bar stops at 10 + 800/1.1 ≈ 737 px, leaving room to
    // its right.
    EXPECT_DOUBLE_EQ(d.span_ms, 440);
    ASSERT_EQ(d.rects.size(), 1u);
    EXPECT_DOUBLE_EQ(d.rects[0].x1, 10 + 800 / 1.1);
    EXPECT_DOUBLE_EQ(d.lines[0].x, x_of(80, 440));  // markers move left

    BarState held = at_15_wpm();
    // A key held for 2000 ms with no finished rows: the live row alone sets the span to 2200 ms
    // and is drawn grey.
    held.live_ms = 2000;
    const BarDrawing live = bar_drawing(held);
    EXPECT_DOUBLE_EQ(live.span_ms, 2200);
    ASSERT_EQ(live.rects.size(), 1u);
    EXPECT_EQ(live.rects[0].colour, "#aaaaaa");
    EXPECT_DOUBLE_EQ(live.rects[0].x1, 10 + 800 / 1.1);
    EXPECT_EQ(live.texts.size(), 4u) << "the live row has no text";
}

TEST(TimingBar, RowsNearTheirOwnThresholdAreOrange) {
    struct Case {
        BarElement row;
        std::string colour;
    };
    // Each row is judged against its own threshold. Rows 10 and 20 ms off are orange, while 24 and
    // 25 ms off keep the dit green and the dah blue.
    const Case cases[] = {
        {{".", 150, 160}, "#e08a00"}, {{"-", 180, 160}, "#e08a00"},
        {{"-", 185, 160}, "#3a6ac8"}, {{".", 100, 160}, "#3a9a4a"},
        {{"-", 240, 160}, "#3a6ac8"}, {{".", 136, 160}, "#3a9a4a"},  // 24 ms off
    };
    for (const Case& c : cases) {
        const BarDrawing d = bar_drawing(at_15_wpm({c.row}));
        ASSERT_EQ(d.rects.size(), 1u);
        EXPECT_EQ(d.rects[0].colour, c.colour) << c.row.element << " " << c.row.ms;
    }
}

TEST(TimingBar, RowsStackDownwardsWithTheirLengthWrittenBesideThem) {
    const BarDrawing d = bar_drawing(at_15_wpm({{"-", 240.7, 160}, {".", 80, 160}}));
    ASSERT_EQ(d.rects.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(d.rects[i].x0, 10);
        // With two rows each takes 16.5 px from y 6, and its bar is 3 px shorter, at 13.5 px.
        EXPECT_DOUBLE_EQ(d.rects[i].y0, 6 + 16.5 * double(i));
        EXPECT_DOUBLE_EQ(d.rects[i].y1, d.rects[i].y0 + 13.5);
    }
    const BarText* dah = find_text(d, "- 240");
    ASSERT_NE(dah, nullptr);
    // The length label starts 4 px right of the bar's end, and its text cuts 240.7 to 240.
    EXPECT_DOUBLE_EQ(dah->x, x_of(240.7, 300) + 4);
    EXPECT_DOUBLE_EQ(dah->y, 6 + 16.5 / 2);
    EXPECT_EQ(dah->anchor, Anchor::left);
    EXPECT_EQ(dah->colour, "#444444");
    // With no letter set, the rows' elements in order, dah then dit, are shown as the pattern.
    const BarText* pattern = find_text(d, "-.");
    ASSERT_NE(pattern, nullptr) << "the letter being keyed shows its pattern";
    EXPECT_EQ(pattern->point_size, 14);
    EXPECT_TRUE(pattern->bold);
    EXPECT_EQ(pattern->colour, "#999999");
    EXPECT_EQ(pattern->x, 855);
    EXPECT_EQ(pattern->y, 32);
}

TEST(TimingBar, FromSeventeenRowsTheBarsOverlap) {
    for (std::size_t rows : {15u, 16u}) {
        BarState state = at_15_wpm(std::vector<BarElement>(rows, {".", 80, 160}));
        state.live_ms = 10;
        const BarDrawing d = bar_drawing(state);
        ASSERT_EQ(d.rects.size(), rows + 1);
        // All rows, the live one included, share 66 px. 16 rows give 4.125 px each and a 4 px bar
        // that fits. 17 rows give about 3.88 px each, so the 4 px floor makes the bars overlap.
        const double row_h = 66.0 / double(rows + 1);
        const double bar_h = d.rects[0].y1 - d.rects[0].y0;
        EXPECT_DOUBLE_EQ(d.rects[1].y0 - d.rects[0].y0, row_h);
        EXPECT_DOUBLE_EQ(bar_h, std::max(4.0, row_h - 3));
        EXPECT_EQ(d.rects[0].y1 > d.rects[1].y0, rows + 1 >= 17) << rows + 1 << " rows";
        EXPECT_EQ(d.rects.back().colour, "#aaaaaa");
    }
}

TEST(TimingBar, AnEndedLetterShowsItsTextLargeAndItsPatternBelow) {
    BarState state = at_15_wpm(std::vector<BarElement>(6, {".", 70, 160}));
    state.letter = "<HH>";
    const BarDrawing d = bar_drawing(state);
    // Once the letter is set it is drawn large where the pattern stood, and the six dits move
    // below it to y 54 in a smaller, lighter face.
    const BarText* big = find_text(d, "<HH>");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->x, 855);
    EXPECT_EQ(big->y, 32);
    EXPECT_EQ(big->point_size, 22);
    EXPECT_TRUE(big->bold);
    EXPECT_EQ(big->colour, "#222222");
    const BarText* pattern = find_text(d, "......");
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->y, 54);
    EXPECT_EQ(pattern->point_size, 10);
    EXPECT_FALSE(pattern->bold);
    EXPECT_EQ(pattern->colour, "#666666");
}

// After a long element the markers crowd at the left; their labels stay apart, in order.
TEST(TimingBar, MarkerLabelsNeverOverlapAfterALongElement) {
    const BarDrawing d = bar_drawing(at_15_wpm({{"-", 3000, 160}}));
    const BarText* dit = find_text(d, "dit 80");
    const BarText* thresh = find_text(d, "threshold 160");
    const BarText* target = find_text(d, "3x dit 240");
    ASSERT_TRUE(dit && thresh && target);
    // At 3000 ms the span is 3300 ms, so the 80 and 240 ms markers sit only about 38.8 px apart.
    EXPECT_LT(d.lines[2].x - d.lines[0].x, 60) << "the markers are crowded";
    // A monospaced 8 point font is about 6.6 px a character at 96 dpi.
    EXPECT_GE(thresh->x - dit->x, 6.6 * (6 + 13) / 2.0);
    // Neighbouring centres must be at least half of each label's width apart: "dit 80" has 6
    // characters, "threshold 160" 13 and "3x dit 240" 10.
    EXPECT_GE(target->x - thresh->x, 6.6 * (13 + 10) / 2.0);
}

TEST(TimingBar, ALongLetterShrinksToStayInsideTheRightMargin) {
    BarState state = at_15_wpm({{"-", 240, 160}, {".", 80, 160}, {"-", 240, 160}});
    state.letter = "[-.----.]";
    const BarDrawing d = bar_drawing(state);
    const BarText* big = find_text(d, "[-.----.]");
    ASSERT_TRUE(big);
    EXPECT_LT(big->point_size, 22);
    // At 22 pt the nine characters would need 9 × 0.62 × 22 × 96/72 ≈ 164 px. Fitting in 90 px
    // takes about 12 pt or less.
    EXPECT_LE(9 * 0.62 * big->point_size * 96 / 72, 90);
    state.letter = "N";
    // A one-character letter fits at full size, so it keeps 22 pt.
    EXPECT_EQ(find_text(bar_drawing(state), "N")->point_size, 22);
}
