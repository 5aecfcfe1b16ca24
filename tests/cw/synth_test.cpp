/*
 * Tests the timing formulas, silences, shaped tones and whole rendered messages. Exact sample
 * values and digests come from reference renders, so any change to rounding, ramp shape or the
 * order of pieces shows up as a mismatch. Each piece is cut to whole samples on its own, so a
 * message's length is a sum of truncated piece lengths rather than one rounded product.
 */
#include "cw/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace cw {
namespace {

// Order-sensitive digest of a whole sample sequence, to compare against reference renders.
std::uint32_t digest(const Samples& samples) {
    // The arithmetic is unsigned and wraps modulo 2^32. Casting each int16 to uint16 makes a
    // negative sample add its two's-complement value, so -1 adds 65535.
    std::uint32_t h = 0;
    for (const std::int16_t s : samples) h = h * 31 + static_cast<std::uint16_t>(s);
    return h;
}

bool all_zero(const Samples& samples, std::size_t from, std::size_t to) {
    // The range is half-open, [from, to), and the caller must keep to no greater than size().
    return std::all_of(samples.begin() + from, samples.begin() + to, [](auto s) { return s == 0; });
}

struct TimingCase {
    const char* name;
    double wpm;
    // nullopt means no Farnsworth speed is given.
    std::optional<double> fwpm;
    Timing expected;
};

class Timings : public testing::TestWithParam<TimingCase> {};

TEST_P(Timings, Triple) {
    const Timing t = timings(GetParam().wpm, GetParam().fwpm);
    // The tolerance of 5e-5 allows for the expected values being rounded to four decimals.
    EXPECT_NEAR(t.dit, GetParam().expected.dit, 5e-5);
    EXPECT_NEAR(t.char_gap, GetParam().expected.char_gap, 5e-5);
    EXPECT_NEAR(t.word_gap, GetParam().expected.word_gap, 5e-5);
}

// The dit is 1.2 / wpm, so 15 gives 0.08 and 20 gives 0.06. Without an effective lower Farnsworth
// speed, the gaps are 3 and 7 dits. A Farnsworth speed of zero, or one at or above wpm, changes
// nothing. Otherwise the cases fit ta = (60*wpm - 37.2*fwpm) / (fwpm*wpm), with char_gap = 3*ta/19
// and word_gap = 7*ta/19. For 15 over 10 this gives ta = 528/150 = 3.52, char_gap 0.5558 and
// word_gap 1.2968. A speed of zero or below acts as 1 wpm.
INSTANTIATE_TEST_SUITE_P(
    Cases, Timings,
    testing::Values(TimingCase{"Standard15", 15, std::nullopt, {0.08, 0.24, 0.56}},
                    TimingCase{"FarnsworthEqual", 15, 15.0, {0.08, 0.24, 0.56}},
                    TimingCase{"FarnsworthAbove", 15, 20.0, {0.08, 0.24, 0.56}},
                    TimingCase{"FarnsworthZero", 15, 0.0, {0.08, 0.24, 0.56}},
                    TimingCase{"Farnsworth15Over10", 15, 10.0, {0.08, 0.5558, 1.2968}},
                    TimingCase{"Farnsworth20Over5", 20, 5.0, {0.06, 1.6011, 3.7358}},
                    // 0.5 is raised to 1: ta = (60*15 - 37.2) / 15 = 57.52
                    TimingCase{"FarnsworthBelowOne", 15, 0.5, {0.08, 9.0821, 21.1916}},
                    TimingCase{"ZeroSpeedIsOneWpm", 0, std::nullopt, {1.2, 3.6, 8.4}},
                    TimingCase{"NegativeSpeedIsOneWpm", -20, std::nullopt, {1.2, 3.6, 8.4}}),
    [](const auto& info) { return info.param.name; });

TEST(Silence, WholePartOfSamplesNeverNegative) {
    // The default rate is 22050, so 0.05 s is 1102.5 samples, cut down to 1102. A negative
    // duration gives no samples rather than an error.
    EXPECT_EQ(_silence(0.05).size(), 1102u);
    EXPECT_EQ(_silence(0.2, 44100).size(), 8820u);
    EXPECT_TRUE(_silence(-1).empty());
    const Samples s = _silence(0.01);
    EXPECT_TRUE(all_zero(s, 0, s.size()));
}

TEST(Tone, DitAt40WpmMatchesReferenceSamples) {
    // 0.03 * 22050 = 661.5, kept as 661 samples.
    const Samples t = _tone(0.03, 600, 0.6);
    ASSERT_EQ(t.size(), 661u);  // 661.5 cut down
    // Reference values computed independently; index 110 is the first unshaped sample and
    // 551 = n - r the last one.
    const std::vector<std::pair<std::size_t, int>> expected{
        {0, 0},      {1, 0},       {2, 5},       {50, 6477},   {109, -4168},
        {110, -840}, {111, 2514},  {300, 16812}, {550, -4169}, {551, -840},
        {552, 2513}, {600, 10201}, {659, -6},    {660, -1}};
    for (const auto& [i, v] : expected) EXPECT_EQ(t[i], v) << "sample " << i;
}

TEST(Tone, RampsAreRaisedCosineOverRampSamples) {
    // 1 kHz at 44100: r = 220. The rise is the mirror of the fall around the centre.
    const Samples t = _tone(0.02, 1000, 1.0, 44100);
    // 0.02 s at 44100 is 882 samples. The ramps here are 220 samples, the same 5 ms as the 110
    // samples at 22050.
    ASSERT_EQ(t.size(), 882u);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[100], 13966);
    EXPECT_EQ(t[219], -6949);
    EXPECT_EQ(t[220], -2332);  // envelope 1 from here
    EXPECT_EQ(t[500], 27898);
    EXPECT_EQ(t[881], 0);
    // Even with the envelope at 1 and volume 1.0, the peak is 32766 rather than 32767.
    EXPECT_EQ(*std::max_element(t.begin(), t.end()), 32766);
}

TEST(Tone, ShortBurstHalvesItsRamps) {
    // 88 samples cannot fit two 110-sample ramps, so each ramp takes half the burst, 44 samples.
    const Samples t = _tone(0.004, 600, 1.0);  // 88 samples, ramps of 44
    ASSERT_EQ(t.size(), 88u);
    EXPECT_EQ(t[1], 7);
    EXPECT_EQ(t[43], 28684);
    EXPECT_EQ(t[44], 30985);
    EXPECT_EQ(t[45], 32305);
    EXPECT_EQ(t[87], 30);
}

TEST(Tone, ZeroLengthIsOneUnshapedSample) {
    // n = 1 gives a ramp of 0 samples; the single sample sits at phase 0.
    EXPECT_EQ(_tone(0, 600, 1.0), Samples{0});
    EXPECT_EQ(_tone(-3, 600, 1.0), Samples{0});
}

TEST(Tone, VolumeIsClippedToSixteenBits) {
    const Samples loud = _tone(0.03, 600, 5.0);
    // Volume above 1 is clipped to 1, so a volume of 5 renders exactly like full volume.
    EXPECT_EQ(loud, _tone(0.03, 600, 1.0));
    EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32765);
    EXPECT_EQ(*std::min_element(loud.begin(), loud.end()), -32765);

    // A negative volume clips to 0: the tone keeps its full length but every sample is zero.
    const Samples silent = _tone(0.03, 600, -0.5);
    ASSERT_EQ(silent.size(), 661u);
    EXPECT_TRUE(all_zero(silent, 0, silent.size()));
}

TEST(Tone, VolumeScalesLinearly) {
    const Samples full = _tone(0.03, 600, 1.0);
    const Samples half = _tone(0.03, 600, 0.5);
    // Halving full volume by integer division can differ by one from the half-volume render
    // because of rounding, hence the tolerance of 1.
    for (std::size_t i = 0; i < full.size(); ++i) EXPECT_LE(std::abs(full[i] / 2 - half[i]), 1);
}

TEST(BuildSamples, EmptyTextIsOnlyTheSilences) {
    // Blanks and unknown characters produce no patterns, so each input gives only the lead (0.05
    // s, 1102 samples) and tail (0.2 s, 4410 samples) of silence.
    for (const char* text : {"", "   ", "#~"}) {
        const Samples s = build_samples(text);
        ASSERT_EQ(s.size(), 1102u + 4410u) << text;
        EXPECT_TRUE(all_zero(s, 0, s.size()));
    }
}

TEST(BuildSamples, ParisAt20WpmLasts43Units) {
    const Samples s = build_samples("PARIS", 20);
    // 0.05 s + 43 units of 0.06 s + 0.2 s, each piece cut to whole samples on its own.
    EXPECT_EQ(s.size(), 62401u);
    EXPECT_NEAR(static_cast<double>(s.size()) / RATE, 2.83, 0.001);
}

TEST(BuildSamples, WordGapReplacesCharacterGap) {
    const Samples s = build_samples("E E", 20);
    // The word gap is 7 dits, 0.42 * 22050 = 9261 samples, and it is used instead of a character
    // gap, not added to one.
    const std::size_t dit = 1323, word_gap = 9261, lead = 1102, tail = 4410;
    ASSERT_EQ(s.size(), lead + dit + word_gap + dit + tail);
    EXPECT_TRUE(all_zero(s, 0, lead));
    // The defaults are 600 Hz at volume 0.6, which is why this slice matches a lone tone with
    // those values.
    EXPECT_EQ(Samples(s.begin() + lead, s.begin() + lead + dit), _tone(0.06, 600, 0.6));
    EXPECT_TRUE(all_zero(s, lead + dit, lead + dit + word_gap));
    EXPECT_EQ(Samples(s.begin() + lead + dit + word_gap, s.begin() + lead + 2 * dit + word_gap),
              _tone(0.06, 600, 0.6));
}

struct RenderCase {
    const char* name;
    const char* text;
    double wpm;
    std::optional<double> fwpm;
    double freq;
    double volume;
    int rate;
    std::size_t size;
    std::uint32_t digest;
};

class Render : public testing::TestWithParam<RenderCase> {};

// Whole messages against an independent reference render of the same formulas.
TEST_P(Render, MatchesReferenceBitForBit) {
    const RenderCase& c = GetParam();
    // Each case passes every argument explicitly, so a change to a default value cannot hide a
    // change here.
    const Samples s = build_samples(c.text, c.wpm, c.fwpm, c.freq, c.volume, c.rate);
    EXPECT_EQ(s.size(), c.size);
    EXPECT_EQ(digest(s), c.digest);
}

// At 44100 the same PARIS needs a 2205 lead, an 8820 tail and 43 units of 2646 samples, which sums
// to 124803. The lower-case text renders like upper case.
INSTANTIATE_TEST_SUITE_P(Cases, Render,
                         testing::Values(RenderCase{"Paris20", "PARIS", 20, std::nullopt, 600, 0.6,
                                                    RATE, 62401, 2157252556u},
                                         RenderCase{"Paris20At44100", "paris", 20, std::nullopt,
                                                    600, 0.6, 44100, 124803, 3206026880u},
                                         RenderCase{"ParisFarnsworth", "PARIS", 25, 12.0, 700, 0.9,
                                                    44100, 174445, 3258747678u},
                                         RenderCase{"CqDeFarnsworth", "cq de", 18, 10.0, 523.25,
                                                    0.35, RATE, 111893, 3303645152u}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cw
