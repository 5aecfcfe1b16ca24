#include "keying/keyer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cw {
namespace {

// One tick a millisecond: at 12 WPM a dit is 100 ticks, a dah 300.
constexpr int RATE = 1000;
constexpr double WPM = 12;

struct LeverEdge {
    std::int64_t t;
    Paddle paddle;
    bool closed;
};

// Drives a keyer as its owner must: everything due before a lever edge happens first.
struct Driver {
    explicit Driver(KeyerMode mode) : keyer(mode, WPM, RATE) {}

    void until(std::int64_t t) {
        while (const auto edge = keyer.step(t)) {
            edges.push_back(*edge);
            if (edge->down) elements += edge->element;
        }
    }
    void lever(std::int64_t t, Paddle paddle, bool closed) {
        until(t);
        keyer.lever(paddle, closed, t);
    }

    Keyer keyer;
    std::string elements;
    std::vector<KeyEdge> edges;
};

Driver play(KeyerMode mode, const std::vector<LeverEdge>& timeline) {
    Driver d(mode);
    for (const LeverEdge& e : timeline) d.lever(e.t, e.paddle, e.closed);
    d.until(5000);
    return d;
}

constexpr Paddle DIT = Paddle::dit;
constexpr Paddle DAH = Paddle::dah;

TEST(Keyer, LeverTimelinesGiveTheElementsOfEachMode) {
    using enum KeyerMode;
    const struct {
        const char* name;
        KeyerMode mode;
        std::vector<LeverEdge> timeline;
        std::string elements;
    } cases[] = {
        // Dah pressed, dit pressed during the dah, both released during the following dit.
        {"squeeze released in the dit, A",
         iambic_a,
         {{0, DAH, true}, {150, DIT, true}, {450, DIT, false}, {450, DAH, false}},
         "-."},
        {"squeeze released in the dit, B",
         iambic_b,
         {{0, DAH, true}, {150, DIT, true}, {450, DIT, false}, {450, DAH, false}},
         "-.-"},
        // A 10 ms tap of the dit lever during a dah is remembered, not sampled at its end.
        {"dit tapped in a dah, A",
         iambic_a,
         {{0, DAH, true}, {100, DIT, true}, {110, DIT, false}, {250, DAH, false}},
         "-."},
        {"dit tapped in a dah, B",
         iambic_b,
         {{0, DAH, true}, {100, DIT, true}, {110, DIT, false}, {250, DAH, false}},
         "-."},
        // Both held alternate; B adds one opposite element after a squeeze ends in an element.
        {"both held, A",
         iambic_a,
         {{0, DIT, true}, {20, DAH, true}, {1000, DIT, false}, {1000, DAH, false}},
         ".-.-"},
        {"both held, B",
         iambic_b,
         {{0, DIT, true}, {20, DAH, true}, {1000, DIT, false}, {1000, DAH, false}},
         ".-.-."},
        {"one lever held repeats, A", iambic_a, {{0, DIT, true}, {450, DIT, false}}, "..."},
        {"released in the gap, B adds nothing", iambic_b, {{0, DIT, true}, {150, DIT, false}}, "."},
        // Dah held, dit added: the lever closed last repeats; then the dah again.
        {"ultimatic: dah held, dit added",
         ultimatic,
         {{0, DAH, true}, {150, DIT, true}, {1150, DIT, false}, {1500, DAH, false}},
         "-....-"},
        {"ultimatic: brief tap of the other lever",
         ultimatic,
         {{0, DIT, true}, {250, DAH, true}, {260, DAH, false}, {850, DIT, false}},
         "..-."},
        // The first lever closed wins until it is released; then the other one sounds.
        {"single lever ignores the squeeze",
         single_lever,
         {{0, DIT, true}, {50, DAH, true}, {450, DIT, false}, {750, DAH, false}},
         "...-"},
        {"single lever: a tap alone is remembered",
         single_lever,
         {{0, DAH, true}, {100, DAH, false}, {150, DIT, true}, {160, DIT, false}},
         "-."},
        // Bug: dits repeat while held; the dah lever is a straight key.
        {"bug",
         bug,
         {{0, DIT, true}, {450, DIT, false}, {700, DAH, true}, {1000, DAH, false}},
         "...-"},
        // Contact chatter shorter than the quiet time makes one element.
        {"bounce",
         iambic_a,
         {{0, DIT, true},
          {1, DIT, false},
          {2, DIT, true},
          {3, DIT, false},
          {4, DIT, true},
          {50, DIT, false},
          {52, DIT, true},
          {54, DIT, false}},
         "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(play(c.mode, c.timeline).elements, c.elements) << c.name;
    }
}

TEST(Keyer, ElementsAndGapsLastExactTicks) {
    const Driver r = play(KeyerMode::iambic_b,
                          {{7, DAH, true}, {8, DIT, true}, {900, DAH, false}, {900, DIT, false}});
    ASSERT_EQ(r.elements, "-.-.");
    ASSERT_EQ(r.edges.size(), 8u);
    EXPECT_EQ(r.edges[0].t, 7) << "the first element starts with the press";
    const std::int64_t expected[] = {7, 307, 407, 507, 607, 907, 1007, 1107};
    for (std::size_t i = 0; i < r.edges.size(); ++i) {
        EXPECT_EQ(r.edges[i].t, expected[i]) << "edge " << i;
        EXPECT_EQ(r.edges[i].down, i % 2 == 0) << "edge " << i;
    }
}

TEST(Keyer, BugDahLastsAsLongAsTheLever) {
    const Driver r = play(KeyerMode::bug, {{100, DAH, true}, {523, DAH, false}});
    ASSERT_EQ(r.edges.size(), 2u);
    EXPECT_EQ(r.edges[0].t, 100);
    EXPECT_EQ(r.edges[1].t, 523);
    EXPECT_EQ(r.edges[1].element, '-');
}

TEST(Keyer, ASpeedChangeWaitsForTheNextElement) {
    Driver d(KeyerMode::iambic_a);
    d.lever(0, DIT, true);
    d.until(50);
    d.keyer.set_wpm(24);  // a 50-tick dit from the next element on
    d.lever(230, DIT, false);
    d.until(1000);
    ASSERT_EQ(d.edges.size(), 4u);
    EXPECT_EQ(d.edges[1].t - d.edges[0].t, 100) << "the element sounding keeps its length";
    EXPECT_EQ(d.edges[2].t - d.edges[1].t, 100) << "so does its gap";
    EXPECT_EQ(d.edges[3].t - d.edges[2].t, 50);
}

TEST(Keyer, ReleaseAllEndsTheElementOnTimeAndForgetsTheMemory) {
    Driver d(KeyerMode::iambic_b);
    d.lever(0, DAH, true);
    d.lever(100, DIT, true);
    d.until(150);
    d.keyer.release_all(150);
    d.until(2000);
    EXPECT_EQ(d.elements, "-");
    ASSERT_EQ(d.edges.size(), 2u);
    EXPECT_EQ(d.edges[1].t, 300);
}

}  // namespace
}  // namespace cw
