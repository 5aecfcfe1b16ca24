/*
 * Drives a Morse decoder through its timing calls (key_down and key_up presses, keyed elements
 * from a keyer, tick for passing time, cancel and clear) and checks what it reports through its
 * callbacks and public estimate fields. The fixture logs every callback in call order. The key
 * helpers play ideal or jittered keying and tick every 20 ms, as a caller would. The expectations
 * pin the adaptive dit, dah and gap-dit estimates and their bounds, the dit/dah threshold, the
 * letter and word gap limits, the six-dit erase, and recovery after a speed change. two_clusters,
 * which splits lengths into a short and a long group, is checked on its own.
 */
#include "keying/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cw/morse.h"
#include "keying/two_clusters.h"

namespace cw {
namespace {

// A decoder whose callbacks record everything in call order.
class DecoderTest : public testing::Test {
protected:
    // Letters, text and erases share one log so their relative order can be checked. Element
    // reports go to their own log with the length and threshold the decoder gives in milliseconds.
    DecoderTest() {
        dec.on_text = [this](const std::string& s) { events.push_back("text " + s); };
        dec.on_element = [this](const std::string& e, double ms, double thresh) {
            elements.push_back({e, ms, thresh});
        };
        dec.on_letter = [this](const std::string& p, const std::string& ch) {
            events.push_back("letter " + p + " " + ch);
        };
        dec.on_erase = [this] { events.push_back("erase"); };
        dec.on_debug = [this](const std::string& msg) { debug.push_back(msg); };
    }

    // Keys the pattern from t on with ideal timing at the given dit length; returns the time
    // of the last release.
    double key(const std::string& pattern, double t, double dit = 0.08) {
        // Ideal timing: a dit lasts one dit, a dah three, and one dit of silence separates
        // elements. The first press falls at t itself, so the caller sets the gap before the
        // letter.
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (i > 0) t += dit;
            dec.key_down(t);
            t += pattern[i] == '.' ? dit : 3 * dit;
            dec.key_up(t);
        }
        return t;
    }

    // Joins only the on_text payloads in order and skips letter and erase records; rfind at
    // position 0 is a prefix test.
    std::string text() const {
        std::string out;
        for (const auto& e : events) {
            if (e.rfind("text ", 0) == 0) out += e.substr(5);
        }
        return out;
    }

    // One on_element call: the element, its length in ms and the threshold in ms it was judged
    // against.
    struct Element {
        std::string e;
        double ms;
        double thresh;
    };

    Decoder dec;
    std::vector<std::string> events;
    std::vector<Element> elements;
    std::vector<std::string> debug;
};

TEST_F(DecoderTest, ConstructorDefaults) {
    EXPECT_DOUBLE_EQ(dec.dit, 0.08);
    EXPECT_DOUBLE_EQ(dec.dah, 0.24);
    EXPECT_DOUBLE_EQ(dec.threshold(), std::sqrt(0.08 * 0.24));
    EXPECT_DOUBLE_EQ(dec.gap_dit, 0.08);
    EXPECT_DOUBLE_EQ(dec.letter_factor, 2.5);
    EXPECT_DOUBLE_EQ(dec.word_factor, 6.0);
    EXPECT_DOUBLE_EQ(dec.letter_limit(), 0.16);  // two dits
    // 0.384 s is 4.8 gap dits of 80 ms.
    EXPECT_DOUBLE_EQ(dec.word_limit(), 0.384);
    EXPECT_TRUE(dec.elems.empty());
    EXPECT_FALSE(dec.down_at);
    EXPECT_FALSE(dec.last_up);
    EXPECT_FALSE(dec.space_due);

    std::vector<std::string> seen;
    // The first argument is a speed in WPM, so 20 gives a 60 ms dit (1.2 / 20); the last argument
    // is on_text.
    Decoder custom(20, 3.0, 7.0, [&](const std::string& s) { seen.push_back(s); });
    EXPECT_DOUBLE_EQ(custom.dit, 0.06);
    EXPECT_DOUBLE_EQ(custom.letter_factor, 3.0);
    custom.key_down(0);
    custom.key_up(0.06);
    // A 1 s silence passes both gap limits in one tick, and the letter and the word space arrive
    // as two separate on_text calls.
    custom.tick(1.0);
    EXPECT_EQ(seen, (std::vector<std::string>{"E", " "}));
}

TEST_F(DecoderTest, WorkedExample) {
    dec.key_down(0.0);
    dec.key_up(0.06);
    // The 60 ms dit moves the estimate 30% of the way: 0.7·80 + 0.3·60 = 74 ms. The gap dit moves
    // 10%: 0.9·80 + 0.1·60 = 78 ms.
    EXPECT_NEAR(dec.dit, 0.074, 1e-12);
    EXPECT_NEAR(dec.gap_dit, 0.078, 1e-12);
    EXPECT_NEAR(dec.threshold(), std::sqrt(0.074 * 0.24), 1e-12);
    dec.key_down(0.12);
    dec.key_up(0.30);
    // The 180 ms dah moves the same way: 0.7·240 + 0.3·180 = 222 ms. The 60 ms silence from 0.06
    // to 0.12 moves the gap dit again: 0.9·78 + 0.1·60 = 76.2 ms.
    EXPECT_NEAR(dec.dah, 0.222, 1e-12);
    EXPECT_NEAR(dec.gap_dit, 0.0762, 1e-12) << "the 60 ms gap inside the letter counts";
    EXPECT_NEAR(dec.threshold(), std::sqrt(0.074 * 0.222), 1e-12);
    EXPECT_EQ(dec.elems, ".-");

    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].e, ".");
    EXPECT_NEAR(elements[0].ms, 60, 1e-9);
    // Each element is judged against the threshold from before its own update: 139 ms for the dit,
    // then sqrt(74·240) ≈ 133 ms for the dah.
    EXPECT_NEAR(elements[0].thresh, 1000 * std::sqrt(0.08 * 0.24), 1e-9);
    EXPECT_EQ(elements[1].e, "-");
    EXPECT_NEAR(elements[1].ms, 180, 1e-9);
    EXPECT_NEAR(elements[1].thresh, 1000 * std::sqrt(0.074 * 0.24), 1e-9);

    dec.tick(0.30 + 0.152);  // 2 gap dits is 152.4 ms
    EXPECT_TRUE(events.empty());
    // One ms past two gap dits closes the letter, because the gap must exceed the limit, not just
    // reach it.
    dec.tick(0.30 + 0.153);
    EXPECT_EQ(events, (std::vector<std::string>{"letter .- A", "text A"}));
    EXPECT_TRUE(dec.space_due);
    dec.tick(0.30 + 0.365);  // 4.8 gap dits is 365.8 ms
    EXPECT_EQ(events.size(), 2u);
    dec.tick(0.30 + 0.366);
    EXPECT_EQ(events.back(), "text  ");
    EXPECT_FALSE(dec.space_due);
    dec.tick(5.0);
    EXPECT_EQ(events.size(), 3u) << "one word space per letter";

    // Each element line shows the threshold it was judged by, but the dit and dah after the
    // update. ~16 WPM is 1.2 / 0.074 ≈ 16.2.
    EXPECT_EQ(debug, (std::vector<std::string>{
                         "  60 ms -> .   (thresh 139, dit  74, dah 240, ~16 WPM)",
                         " 180 ms -> -   (thresh 133, dit  74, dah 222, ~16 WPM)",
                         "letter .-       -> A",
                         "word gap",
                     }));
}

TEST_F(DecoderTest, BounceBelowTwelveMilliseconds) {
    dec.key_down(0.0);
    dec.key_up(0.0119);
    EXPECT_TRUE(elements.empty());
    EXPECT_TRUE(dec.elems.empty());
    EXPECT_DOUBLE_EQ(dec.dit, 0.08);
    // 11.9 ms is under the 12 ms bounce floor, so nothing is recorded and the estimate stays.
    // last_up still moves, so the gap counts from the bounce.
    EXPECT_EQ(dec.last_up, 0.0119);
    EXPECT_EQ(debug, std::vector<std::string>{"  12 ms ignored (bounce)"});

    dec.key_down(0.0);
    // Exactly 12 ms is accepted, so the floor itself counts as an element.
    dec.key_up(0.012);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(dec.elems, ".");
}

TEST_F(DecoderTest, KeyDownAsLongAsThresholdIsDah) {
    const double thr = dec.threshold();
    dec.key_down(0.0);
    // A press equal to the threshold is a dah; only a strictly shorter one is a dit.
    dec.key_up(thr);
    EXPECT_EQ(dec.elems, "-");
    dec.key_down(0.0);  // times from 0 keep the lengths exact
    // The threshold is read again because the dah just moved it.
    dec.key_up(std::nextafter(dec.threshold(), 0.0));
    EXPECT_EQ(dec.elems, "-.");
}

TEST_F(DecoderTest, GapOfExactlyTheLetterLimitDoesNotEndLetter) {
    // One 80 ms dit ending at 0 leaves the gap dit at 80 ms, so the letter limit is 0.16 s.
    dec.key_down(-0.08);
    dec.key_up(0.0);
    const double limit = dec.letter_limit();
    dec.tick(limit);
    EXPECT_TRUE(events.empty());
    dec.tick(std::nextafter(limit, 1.0));
    EXPECT_EQ(events, (std::vector<std::string>{"letter . E", "text E"}));
}

TEST_F(DecoderTest, WordGapAtExactlyTheWordLimitWaits) {
    dec.key_down(-0.08);
    dec.key_up(0.0);
    const double limit = dec.word_limit();
    dec.tick(limit);  // closes the letter, not yet the word
    EXPECT_EQ(text(), "E");
    // One step past the word limit adds the space.
    dec.tick(std::nextafter(limit, 1.0));
    EXPECT_EQ(text(), "E ");
}

TEST_F(DecoderTest, SixDitsEraseAndEmitNothing) {
    key("......", 0.0);
    // Six dits decode as <HH> and fire on_erase instead of on_text, and the pending word space is
    // dropped too.
    dec.tick(10.0);
    EXPECT_EQ(events, (std::vector<std::string>{"letter ...... <HH>", "erase"}));
    EXPECT_EQ(debug.back(), "letter ......   -> ERROR (erase last word)");
    EXPECT_FALSE(dec.space_due);
}

TEST_F(DecoderTest, ErrorSignalCancelsThePendingWordSpace) {
    double t = key(".", 0.0);
    dec.tick(t + 0.3);  // E decoded, word still open
    // The new letter starts before the E's word space is due, and the error then cancels that
    // space, so none follows even after long ticks.
    t = key("........", t + 0.35);
    dec.tick(t + 10);
    dec.tick(t + 11);
    EXPECT_EQ(events,
              (std::vector<std::string>{"letter . E", "text E", "letter ........ <HH>", "erase"}));
    EXPECT_FALSE(dec.space_due);
}

TEST_F(DecoderTest, PatternsDecode) {
    // Prosigns decode to angle-bracket names, and unknown patterns come back as the pattern itself
    // in square brackets.
    const std::vector<std::pair<std::string, std::string>> cases{
        {".....", "5"},         {"......-", "[......-]"}, {".-.-.", "<AR>"},  {"-...-", "<BT>"},
        {"-.--.", "<KN>"},      {".-...", "<AS>"},        {"...-.-", "<SK>"}, {"..--", "[..--]"},
        {"...---...", "<SOS>"}, {".-.-.-", "."},
    };
    // Each pattern starts 1 s after the last. The tick at +0.3 s falls between the letter and word
    // limits, so only the letter is checked. The tick at +1 s flushes the word space before the
    // next clear.
    double t = 0;
    for (const auto& [pattern, expected] : cases) {
        events.clear();
        t = key(pattern, t + 1.0);
        dec.tick(t + 0.3);
        EXPECT_EQ(events, (std::vector<std::string>{"letter " + pattern + " " + expected,
                                                    "text " + expected}));
        dec.tick(t + 1.0);
    }
}

TEST_F(DecoderTest, LongHoldIsDahHeldAtSixDits) {
    double t = key("....", 0.0);
    t += 0.08;
    dec.key_down(t);
    // A 2 s hold is a dah, but the expected dah estimate stops at six dits (6·80 = 480 ms), and
    // the dit is untouched.
    dec.key_up(t + 2.0);
    EXPECT_EQ(dec.elems, "....-");
    EXPECT_DOUBLE_EQ(dec.dit, 0.08);
    EXPECT_DOUBLE_EQ(dec.dah, 0.48);
}

TEST_F(DecoderTest, FastKeyingStopsAtMinimumDit) {
    double t = 0;
    // Forty 20 ms presses every 50 ms drive the dit down until MIN_DIT stops it; the dah, never
    // keyed, follows at six dits.
    for (int i = 0; i < 40; ++i, t += 0.05) {
        dec.key_down(t);
        dec.key_up(t + 0.02);
    }
    EXPECT_DOUBLE_EQ(dec.dit, Decoder::MIN_DIT);
    EXPECT_DOUBLE_EQ(dec.dah, 6.0 * Decoder::MIN_DIT);  // 150 ms: no dah was keyed
    // 48 WPM is 1.2 / MIN_DIT, which the debug line shows as a 25 ms dit; thresh 61 is
    // sqrt(25·150).
    EXPECT_EQ(std::lround(dec.wpm()), 48);
    EXPECT_EQ(debug.back(), "  20 ms -> .   (thresh  61, dit  25, dah 150, ~48 WPM)");
}

TEST_F(DecoderTest, SlowKeyingStopsAtMaximumDit) {
    // 1 WPM gives a 1.2 s dit and a threshold of sqrt(3)·1.2 ≈ 2.08 s, so set_wpm starts the dah
    // at three dits.
    dec.set_wpm(1);
    dec.key_down(0);
    dec.key_up(1.0);  // below the 2.08 s threshold: a dit
    // After the 1 s dit the estimate lands on MAX_DIT, and the dah is held at six of them.
    EXPECT_DOUBLE_EQ(dec.dit, Decoder::MAX_DIT);
    EXPECT_DOUBLE_EQ(dec.dah, 6.0 * Decoder::MAX_DIT);
}

TEST_F(DecoderTest, DitCanPushDahUpToItsLowerBound) {
    // After the 100 ms dit the dit is 0.7·80 + 0.3·100 = 86 ms. The dah must then be at least 1.8
    // dits (154.8 ms), so the 150 ms dah is pushed up.
    dec.dah = 0.15;
    dec.key_down(0);
    dec.key_up(0.10);  // threshold 110 ms
    EXPECT_NEAR(dec.dit, 0.086, 1e-12);
    EXPECT_DOUBLE_EQ(dec.dah, 1.8 * dec.dit);
}

TEST_F(DecoderTest, SetWpmRestartsTheEstimateWithoutBounds) {
    // 60 WPM gives a 20 ms dit, below MIN_DIT, and the threshold sqrt(3)·dit shows a dah of three
    // dits.
    dec.set_wpm(60);
    EXPECT_DOUBLE_EQ(dec.dit, 0.02);
    EXPECT_DOUBLE_EQ(dec.threshold(), std::sqrt(3.0) * 0.02);
    dec.set_wpm(0.2);
    EXPECT_DOUBLE_EQ(dec.dit, 1.2);
}

TEST_F(DecoderTest, CancelDropsTheElementAndRestartsTheGap) {
    double t = key(".", 0.0);
    dec.key_down(t + 0.08);
    // cancel drops the open press without reporting an element, and counts the next gap from the
    // cancel time.
    dec.cancel(t + 0.12);
    EXPECT_EQ(dec.elems, ".");
    EXPECT_FALSE(dec.down_at);
    EXPECT_EQ(dec.last_up, t + 0.12);
    EXPECT_EQ(elements.size(), 1u);
    EXPECT_EQ(debug.back(), "element discarded (another key pressed with Ctrl)");
    // The letter limit is two 80 ms gap dits here, so 150 ms after the cancel is inside it and 170
    // ms is past it.
    dec.tick(t + 0.12 + 0.15);
    EXPECT_TRUE(events.empty()) << "gap counts from the cancel";
    dec.tick(t + 0.12 + 0.17);
    EXPECT_EQ(text(), "E");

    const std::size_t lines = debug.size();
    // With no key down, cancel only moves last_up and writes no debug line.
    dec.cancel(50.0);
    EXPECT_EQ(dec.last_up, 50.0);
    EXPECT_EQ(debug.size(), lines) << "no key was down";
}

TEST_F(DecoderTest, ClearDropsTheLetterButKeepsTheSpeed) {
    const double t = key("-.-", 0.0, 0.06);
    const double dit = dec.dit;
    // Afterwards the tick has nothing to close, so neither a letter nor a word space follows.
    dec.clear();
    EXPECT_TRUE(dec.elems.empty());
    EXPECT_DOUBLE_EQ(dec.dit, dit);
    EXPECT_EQ(dec.last_up, t);
    dec.tick(t + 5);
    EXPECT_TRUE(events.empty());
}

TEST_F(DecoderTest, KeyDownClosesTheLetterAndWordBeforeTheNewElement) {
    double t = key(".", 0.0);
    dec.key_down(t + 1.0);  // no tick in between
    // The press first closes the open letter and then the word, before its own element starts.
    EXPECT_EQ(events, (std::vector<std::string>{"letter . E", "text E", "text  "}));
    EXPECT_TRUE(dec.elems.empty());
}

TEST_F(DecoderTest, NoWordSpaceWhileANewLetterIsKeyed) {
    double t = key(".", 0.0);
    t = key("-", t + 0.3);  // E closes at this press; T is being keyed
    // 0.15 s after the T is still inside its letter; by 0.25 s the T closes, with no space between
    // E and T.
    dec.tick(t + 0.15);
    EXPECT_EQ(text(), "E");
    dec.tick(t + 0.25);
    EXPECT_EQ(text(), "ET");
}

TEST_F(DecoderTest, StrayCallsAreAbsorbed) {
    // Out-of-order calls are ignored: a tick or release with no press, a second press while down,
    // and a tick while the key is down.
    dec.tick(1.0);
    dec.key_up(1.0);
    dec.key_down(2.0);
    dec.key_down(2.5);  // the first press time stands
    EXPECT_EQ(dec.down_at, 2.0);
    dec.tick(9.0);  // key is down
    // The release is measured from the first press at 2.0 s, so this is a 60 ms dit.
    dec.key_up(2.06);
    EXPECT_EQ(dec.elems, ".");
    EXPECT_TRUE(events.empty());
}

TEST_F(DecoderTest, FactorsCountFromTheNextTick) {
    double t = key(".", 0.0);
    dec.tick(t + 0.3);
    // Limits are recomputed at each tick. With word_factor 20, the 1 s gap is no word gap; set
    // back to 6, the same time is one.
    dec.word_factor = 20;
    dec.tick(t + 1.0);
    EXPECT_EQ(text(), "E");
    dec.word_factor = 6;
    dec.tick(t + 1.0);
    EXPECT_EQ(text(), "E ");
}

// Perfect keying of text at one speed, ticked every 20 ms as the window does.
std::string key_text(Decoder& dec, const std::string& text, double dit) {
    std::string out;
    dec.on_text = [&](const std::string& s) { out += s; };
    double t = 1.0;
    // Ticks run every 20 ms while t < until, then t is set to until exactly, so every press and
    // release falls on its ideal time.
    const auto wait = [&](double until) {
        for (; t < until; t += 0.02) dec.tick(t);
        t = until;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        // Gaps are 3 dits between letters and 7 after a space; the first letter starts at t = 1
        // with no gap.
        if (i > 0) wait(t + (text[i - 1] == ' ' ? 7 : 3) * dit);
        const std::string& pattern = MORSE().at(text[i]);
        for (std::size_t e = 0; e < pattern.size(); ++e) {
            if (e > 0) wait(t + dit);
            dec.key_down(t);
            wait(t + (pattern[e] == '.' ? 1 : 3) * dit);
            dec.key_up(t);
        }
    }
    // 20 dits of ticks flush the last letter and its word space.
    wait(t + 20 * dit);
    return out;
}

TEST(DecoderSpeedStep, KeyingAtAnotherSpeedThanTheStartDecodesWithoutAnErase) {
    const std::string pangram = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
    // Slower keying ends a letter at every element until the speed shows: the first word is
    // lost, never erased.
    const struct {
        double start_wpm, keyed_wpm;
        std::size_t right_from;  // index of the first character decoded right
    } cases[] = {{15, 30, 0}, {15, 45, 0}, {15, 25, 0}, {30, 10, 4}};
    for (const auto& c : cases) {
        Decoder dec(c.start_wpm);
        int erases = 0;
        dec.on_erase = [&] { ++erases; };
        // 1.2 / WPM is the dit in seconds.
        const std::string out = key_text(dec, pangram, 1.2 / c.keyed_wpm);
        const std::string right = pangram.substr(c.right_from) + " ";
        // When the start may be lost, only the last characters are compared; if out is shorter
        // than right, all of out is used.
        const std::string tail = out.substr(out.size() - std::min(out.size(), right.size()));
        EXPECT_EQ(c.right_from == 0 ? out : tail, right)
            << c.start_wpm << " -> " << c.keyed_wpm << ": " << out;
        EXPECT_EQ(erases, 0) << c.start_wpm << " -> " << c.keyed_wpm;
        // The estimate must end within 5% of the keyed speed.
        EXPECT_NEAR(dec.wpm(), c.keyed_wpm, 0.05 * c.keyed_wpm);
    }
}

// Keys text with every element and gap stretched by up to `jitter` either way, at one dit
// length up to character `step_at` and another from there on, ticked every 20 ms.
std::string key_jittered(Decoder& dec, const std::string& text, double dit_before, double dit_after,
                         std::size_t step_at, double jitter, unsigned seed) {
    // Each wait is scaled by its own uniform draw in [1 − jitter, 1 + jitter]. The generator is
    // seeded, so a seed always replays the same keying.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(1 - jitter, 1 + jitter);
    std::string out;
    dec.on_text = [&](const std::string& s) { out += s; };
    double t = 1.0;
    const auto wait = [&](double length) {
        const double until = t + length * spread(rng);
        for (; t < until; t += 0.02) dec.tick(t);
        t = until;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        // The dit switches at character index step_at. Spaces take no time of their own; their
        // 7-dit gap is applied before the next letter.
        const double dit = i < step_at ? dit_before : dit_after;
        if (i > 0) wait((text[i - 1] == ' ' ? 7 : 3) * dit);
        const std::string& pattern = MORSE().at(text[i]);
        for (std::size_t e = 0; e < pattern.size(); ++e) {
            if (e > 0) wait(dit);
            dec.key_down(t);
            wait((pattern[e] == '.' ? 1 : 3) * dit);
            dec.key_up(t);
        }
    }
    wait(20 * dit_after);
    return out;
}

TEST(DecoderSpeedStep, ASpeedChangeUpToThreeTimesNeverErases) {
    const std::string text = "CQ CQ DE W2XYZ W2XYZ TEST MESSAGE THE QUICK BROWN FOX JUMPS OVER";
    // The speed steps at the first "TEST", so finding "JUMPS OVER" near the end shows that
    // decoding recovered.
    const std::size_t step_at = text.find("TEST");
    const struct {
        double from_wpm, to_wpm;
    } steps[] = {{15, 40}, {13, 39}, {10, 30}, {40, 15}, {30, 10}, {20, 45}};
    for (const auto& s : steps) {
        // Ten seeds per step, each with ±5% jitter.
        for (unsigned seed = 1; seed <= 10; ++seed) {
            Decoder dec(s.from_wpm);
            int erases = 0;
            dec.on_erase = [&] { ++erases; };
            const std::string out =
                key_jittered(dec, text, 1.2 / s.from_wpm, 1.2 / s.to_wpm, step_at, 0.05, seed);
            EXPECT_EQ(erases, 0) << s.from_wpm << " -> " << s.to_wpm << " seed " << seed << ": "
                                 << out;
            EXPECT_NE(out.find("JUMPS OVER"), std::string::npos)
                << s.from_wpm << " -> " << s.to_wpm << " seed " << seed << ": " << out;
        }
    }
    // Six deliberate dits at the new speed still erase.
    Decoder dec(15);
    int erases = 0;
    dec.on_erase = [&] { ++erases; };
    // The second "TEST" at a 30 ms dit settles the estimate at the new speed before the six dits.
    key_jittered(dec, "TEST TEST", 0.08, 0.03, 5, 0.05, 1);
    double t = 100;
    // Six 30 ms presses with 30 ms gaps, long after the text; the tick 1 s later closes them as
    // the error.
    for (int i = 0; i < 6; ++i, t += 0.03) {
        dec.key_down(t);
        t += 0.03;
        dec.key_up(t);
    }
    dec.tick(t + 1);
    EXPECT_EQ(erases, 1);
}

TEST(DecoderSpeedStep, SetWpmForgetsTheElementsOfTheOldSpeed) {
    Decoder dec(30);
    // PARIS at a 40 ms dit is 30 WPM, the decoder's own starting speed.
    key_text(dec, "PARIS PARIS", 0.04);
    dec.set_wpm(10);
    // TEST at 120 ms dits (10 WPM) must decode whole right after set_wpm.
    EXPECT_EQ(key_text(dec, "TEST", 0.12), "TEST ");
    EXPECT_NEAR(dec.wpm(), 10, 0.5);
}

TEST_F(DecoderTest, KeyedElementsKeepTheirKindAndTheKeyersSpeed) {
    dec.set_wpm(12);  // dit 100 ms
    // A keyer's elements, with a dah cut short and a dit held long by an uneven fist of levers
    // no longer matter: the kind is the keyer's.
    dec.keyed('-', 1.0, 1.3);
    dec.keyed('.', 1.4, 1.5);
    dec.keyed('-', 1.6, 1.9);
    // The K closes somewhere between 150 ms and 250 ms of silence after the last element.
    dec.tick(2.05);
    EXPECT_EQ(text(), "") << "a 150 ms pause is inside the letter at 12 WPM";
    dec.tick(2.15);
    EXPECT_EQ(text(), "K");
    dec.keyed('.', 3.0, 3.1);
    // The 0.85 s pause before the E passes the word limit, so the space arrives before the E.
    dec.tick(3.5);
    EXPECT_EQ(text(), "K E");
    EXPECT_DOUBLE_EQ(dec.dit, 0.1) << "the speed stays the keyer's";
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].e, "-");
    EXPECT_NEAR(elements[0].ms, 300, 1e-9);
}

TEST(TwoClusters, FindsTheCutBetweenShortAndLongLengths) {
    // Four 40 ms and two 120 ms lengths give exact means. The cut is the smallest long length, and
    // the separation is 1 when neither cluster has any spread.
    const auto clean = two_clusters(std::vector{0.04, 0.12, 0.04, 0.04, 0.12, 0.04});
    ASSERT_TRUE(clean);
    EXPECT_NEAR(clean->short_mean, 0.04, 1e-12);
    EXPECT_NEAR(clean->long_mean, 0.12, 1e-12);
    EXPECT_DOUBLE_EQ(clean->cut, 0.12);
    EXPECT_NEAR(clean->separation, 1.0, 1e-12);

    // Evenly spaced lengths still split, but with a separation under 0.9.
    const auto spread = two_clusters(std::vector{0.05, 0.06, 0.07, 0.08, 0.09, 0.10});
    ASSERT_TRUE(spread);
    EXPECT_LT(spread->separation, 0.9) << "one group spread out is no speed change";

    EXPECT_FALSE(two_clusters(std::vector{0.04, 0.04, 0.04, 0.04, 0.12}))
        << "a group keeps at least two lengths";
    // A group holding one value, or all values equal, yields no clusters.
    EXPECT_FALSE(two_clusters(std::vector{0.04, 0.12, 0.12}));
    EXPECT_FALSE(two_clusters(std::vector{0.08, 0.08, 0.08, 0.08}));
}

TEST(DecoderNoCallbacks, RunsWithAllCallbacksAbsent) {
    Decoder dec;
    // A 5 ms bounce, a 60 ms dit and a cancelled press: every path that would fire a callback runs
    // with none set.
    dec.key_down(0);
    dec.key_up(0.005);
    dec.key_down(0.1);
    dec.key_up(0.16);
    dec.key_down(0.5);
    dec.cancel(0.6);
    dec.tick(10);
    // The E closed and its word space passed during tick(10), leaving nothing pending.
    EXPECT_TRUE(dec.elems.empty());
    EXPECT_FALSE(dec.space_due);
}

}  // namespace
}  // namespace cw
