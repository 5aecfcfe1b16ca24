// The stream callback's body on plain buffers: gate, phase, mixing and msg_done rules.
#include "audio/tone_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "keying/paddle_keying.h"

namespace {

constexpr int RATE = 44100;
constexpr unsigned long BLOCK = 256;
constexpr double STEP = 1.0 / (0.004 * RATE);

using Block = std::vector<std::int16_t>;

Block render(cw::ToneMixer& mixer, unsigned long frames = BLOCK) {
    Block out(frames, 12345);  // junk: every sample must be written
    mixer.render(out.data(), frames);
    return out;
}

// The sidetone sample for table position idx at gate gain `gain`.
std::int16_t tone(double freq, double vol, double gain, std::size_t idx) {
    return static_cast<std::int16_t>(32767.0 * vol * gain *
                                     std::sin(2.0 * std::numbers::pi * freq * idx / RATE));
}

bool silent(const Block& block) {
    return std::all_of(block.begin(), block.end(), [](std::int16_t s) { return s == 0; });
}

TEST(ToneMixer, PitchGoesToTheFiveHertzGridAtLeastOneHundred) {
    const struct {
        double asked, pitch;
    } cases[] = {{603, 605}, {602, 600}, {602.5, 600}, {607.5, 610}, {40, 100}, {700, 700}};
    for (const auto& c : cases) {
        cw::ToneMixer mixer(RATE);
        EXPECT_FALSE(mixer.freq().has_value());
        mixer.set_tone(c.asked, 0.5);
        EXPECT_EQ(mixer.freq(), c.pitch) << c.asked;
    }
}

TEST(ToneMixer, TableRepeatsWithoutSeamAndVolumeScalesLinearly) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(605, 1.0);
    mixer.on();
    Block first;
    for (int b = 0; b < 2; ++b) first = render(mixer);  // well past the 4 ms rise
    // 8820 values per table: a full second of sidetone wraps it five times.
    std::size_t idx = 2 * BLOCK;
    for (int b = 0; b < 172; ++b) {
        const Block block = render(mixer);
        for (std::size_t k = 0; k < BLOCK; ++k, ++idx) {
            ASSERT_EQ(block[k], tone(605, 1.0, 1.0, idx % 8820)) << "sample " << idx;
        }
    }
    mixer.set_tone(605, 0.25);  // same pitch: volume only, from the next block
    const Block quiet = render(mixer);
    for (std::size_t k = 0; k < BLOCK; ++k, ++idx) {
        ASSERT_EQ(quiet[k], tone(605, 0.25, 1.0, idx % 8820));
    }
}

TEST(ToneMixer, GateRisesLinearlyOverFourMillisecondsAndFallsTheSame) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 0.6);
    mixer.on();
    const Block rise = render(mixer);
    for (std::size_t k = 0; k < BLOCK; ++k) {
        const double gain = std::min(1.0, (k + 1) * STEP);
        EXPECT_EQ(rise[k], tone(600, 0.6, gain, k)) << k;
    }
    // Full gain is first reached on the 177th sample.
    EXPECT_LT(175 * STEP + STEP, 1.0);
    EXPECT_EQ(rise[176], tone(600, 0.6, 1.0, 176));
    EXPECT_NE(rise[175], tone(600, 0.6, 1.0, 175));

    mixer.off();
    const Block fall = render(mixer);
    for (std::size_t k = 0; k < BLOCK; ++k) {
        const double gain = std::max(0.0, 1.0 - (k + 1) * STEP);
        EXPECT_EQ(fall[k], tone(600, 0.6, gain, BLOCK + k)) << k;
    }
    EXPECT_TRUE(silent(render(mixer)));
}

TEST(ToneMixer, OnAndOffWithinOneBlockMakeNoSound) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 1.0);
    mixer.on();
    mixer.off();
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(silent(render(mixer)));
}

TEST(ToneMixer, ReleaseDuringTheRiseFallsFromTheGainReached) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 1.0);
    mixer.on();
    render(mixer, 100);  // gain 100 steps up, about 0.57
    mixer.off();
    const Block fall = render(mixer, 120);
    for (std::size_t k = 0; k < fall.size(); ++k) {
        const double gain = std::max(0.0, (100.0 - (k + 1)) * STEP);
        EXPECT_NEAR(fall[k], tone(600, 1.0, gain, 100 + k), 1.0) << k;
    }
    EXPECT_TRUE(silent(render(mixer)));
}

TEST(ToneMixer, EveryPressStartsAtThePhaseWhereTheLastOneStopped) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 1.0);
    mixer.on();
    render(mixer);
    mixer.off();
    render(mixer);                              // the fall ends inside this block
    for (int b = 0; b < 3; ++b) render(mixer);  // idle blocks do not move the phase
    mixer.on();
    const Block press = render(mixer);
    for (std::size_t k = 0; k < BLOCK; ++k) {
        const double gain = std::min(1.0, (k + 1) * STEP);
        EXPECT_EQ(press[k], tone(600, 1.0, gain, 2 * BLOCK + k)) << k;
    }
}

Block ramp_message(std::size_t n) {
    Block msg(n);
    for (std::size_t i = 0; i < n; ++i) msg[i] = static_cast<std::int16_t>(i + 1);
    return msg;
}

TEST(ToneMixer, MessageOfWholeBlocksEndsOneEmptyBlockLaterWhenTheSidetoneIsIdle) {
    cw::ToneMixer mixer(RATE);
    EXPECT_TRUE(mixer.msg_done());
    mixer.play_samples(ramp_message(2 * BLOCK));
    EXPECT_FALSE(mixer.msg_done());
    EXPECT_EQ(render(mixer), ramp_message(BLOCK));
    EXPECT_FALSE(mixer.msg_done());
    EXPECT_EQ(render(mixer)[0], BLOCK + 1);
    EXPECT_FALSE(mixer.msg_done());
    EXPECT_TRUE(silent(render(mixer)));
    EXPECT_TRUE(mixer.msg_done());
    mixer.wait_msg_done();
}

TEST(ToneMixer, MessageOfWholeBlocksEndsInItsLastBlockUnderASoundingSidetone) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 0.5);
    mixer.on();
    render(mixer);  // gain now full
    mixer.play_samples(ramp_message(2 * BLOCK));
    const Block first = render(mixer);
    for (std::size_t k = 0; k < BLOCK; ++k) {
        EXPECT_EQ(first[k], tone(600, 0.5, 1.0, BLOCK + k) + static_cast<int>(k + 1));
    }
    EXPECT_FALSE(mixer.msg_done());
    render(mixer);
    EXPECT_TRUE(mixer.msg_done());
}

TEST(ToneMixer, ShortMessageIsPaddedWithSilenceAndEndsInItsBlock) {
    cw::ToneMixer mixer(RATE);
    mixer.play_samples(ramp_message(100));
    const Block block = render(mixer);
    EXPECT_EQ(Block(block.begin(), block.begin() + 100), ramp_message(100));
    EXPECT_TRUE(std::all_of(block.begin() + 100, block.end(), [](auto s) { return s == 0; }));
    EXPECT_TRUE(mixer.msg_done());
    mixer.play_samples({});  // nothing to play still ends
    render(mixer);
    EXPECT_TRUE(mixer.msg_done());
}

TEST(ToneMixer, HaltSilencesTheMessageFromTheNextBlockAndKeepsAHeldSidetone) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 0.5);
    mixer.on();
    mixer.play_samples(Block(10 * BLOCK, 1000));
    render(mixer);
    render(mixer);
    mixer.halt();
    EXPECT_TRUE(mixer.msg_done());
    mixer.wait_msg_done();  // released even if the stream never calls back again
    const Block after = render(mixer);
    for (std::size_t k = 0; k < BLOCK; ++k) {
        EXPECT_EQ(after[k], tone(600, 0.5, 1.0, 2 * BLOCK + k));
    }
}

TEST(ToneMixer, ALoudMixIsHeldAtTheSixteenBitLimits) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 1.0);
    mixer.on();
    render(mixer);
    Block loud(BLOCK);
    for (std::size_t k = 0; k < BLOCK; ++k) loud[k] = (k / 10) % 2 ? 32767 : -32768;
    mixer.play_samples(loud);
    const Block mixed = render(mixer);
    for (std::size_t k = 0; k < BLOCK; ++k) {
        const int sum = tone(600, 1.0, 1.0, BLOCK + k) + loud[k];
        EXPECT_EQ(mixed[k], std::clamp(sum, -32768, 32767)) << k;
    }
    EXPECT_TRUE(std::count(mixed.begin(), mixed.end(), 32767) > 10);
    EXPECT_TRUE(std::count(mixed.begin(), mixed.end(), -32768) > 10);
}

TEST(ToneMixer, ANewMessageStartsFromItsFirstSampleAndKeepsItsOwnDoneSignal) {
    cw::ToneMixer mixer(RATE);
    mixer.play_samples(Block(BLOCK + 10, 7));
    render(mixer);
    mixer.play_samples(ramp_message(300));  // replaces the one ten samples from its end
    EXPECT_FALSE(mixer.msg_done());
    const Block block = render(mixer);
    EXPECT_EQ(block, Block(ramp_message(BLOCK)));
    EXPECT_FALSE(mixer.msg_done());
    render(mixer);
    EXPECT_TRUE(mixer.msg_done());
}

// The callback takes the message at the start of a block; one handed over while that block
// renders must not count as done when the taken one ends. A block of millions of frames under
// a sounding sidetone leaves time to hand over in the middle of it.
TEST(ToneMixer, TheEndOfTheTakenMessageDoesNotSignalOneHandedOverMeanwhile) {
    constexpr unsigned long LONG_BLOCK = 1UL << 22;
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 0.0);
    mixer.on();
    Block out(LONG_BLOCK);
    for (int round = 0; round < 5; ++round) {
        mixer.play_samples(Block(100, 1));  // ends in the next block
        std::atomic<bool> rendering{false};
        std::thread audio([&] {
            rendering = true;
            mixer.render(out.data(), LONG_BLOCK);
        });
        while (!rendering.load()) std::this_thread::yield();
        mixer.play_samples(Block(2 * LONG_BLOCK, 2));  // cannot end in one block
        audio.join();
        EXPECT_FALSE(mixer.msg_done()) << "round " << round;
        mixer.halt();
    }
}

// Three threads as in the program: the audio thread renders, the worker hands over messages
// and waits for each, the window moves the gate, changes the pitch and sometimes halts.
// Every message that was not halted must come out whole, once, in order.
TEST(ToneMixer, ThreadedHandOverLosesNoMessageAndReleasesEveryWait) {
    cw::ToneMixer mixer(RATE);
    std::atomic<bool> running{true};
    std::vector<std::int16_t> heard;
    std::thread audio([&] {
        Block out(BLOCK);
        while (running.load()) {
            mixer.render(out.data(), BLOCK);
            heard.insert(heard.end(), out.begin(), out.end());
            std::this_thread::yield();
        }
    });
    std::atomic<int> halts{0};
    std::atomic<bool> worker_done{false};
    std::thread window([&] {
        std::mt19937 random(7);
        while (!worker_done.load()) {
            mixer.set_tone(400 + 5 * (random() % 100), 0.0);  // silent sidetone, real tables
            random() % 2 ? mixer.on() : mixer.off();
            if (random() % 50 == 0) {
                mixer.halt();
                ++halts;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    constexpr int MESSAGES = 300;
    for (int m = 1; m <= MESSAGES; ++m) {
        mixer.play_samples(Block(37 * m % 700 + 1, static_cast<std::int16_t>(m)));
        mixer.wait_msg_done();
    }
    worker_done = true;
    window.join();
    running = false;
    audio.join();

    std::vector<int> count(MESSAGES + 1, 0);
    int last = 0;
    for (std::int16_t s : heard) {
        if (s == 0) continue;
        ASSERT_GE(s, last) << "messages out of order";
        last = s;
        ++count[s];
    }
    int whole = 0;
    for (int m = 1; m <= MESSAGES; ++m) {
        const int length = 37 * m % 700 + 1;
        ASSERT_LE(count[m], length) << "message " << m << " played twice";
        whole += count[m] == length;
    }
    EXPECT_GE(whole, MESSAGES - halts.load());
}

}  // namespace

// A paddle keyer worked from the callback: its element starts with the block after the press
// and lasts exactly its samples, whatever other threads do.
TEST(ToneMixerKeying, APaddleElementSoundsForExactlyItsSamples) {
    cw::ToneMixer mixer(RATE);
    mixer.set_tone(600, 0.5);
    cw::PaddleKeying keying(RATE, cw::KeyerMode::iambic_a, 12);  // dit 4410 samples
    mixer.set_keying(&keying);
    render(mixer);  // a block before the press stays silent
    keying.lever(cw::Paddle::dit, true);
    Block sound;
    for (int b = 0; b < 40; ++b) {
        if (b == 2) keying.lever(cw::Paddle::dit, false);
        const Block block = render(mixer);
        sound.insert(sound.end(), block.begin(), block.end());
    }
    mixer.set_keying(nullptr);
    const auto loud = [](std::int16_t s) { return s != 0; };
    const auto first = std::find_if(sound.begin(), sound.end(), loud) - sound.begin();
    const auto last = sound.rend() - std::find_if(sound.rbegin(), sound.rend(), loud);
    EXPECT_LE(first, 2) << "the element starts with the block after the press";
    // 4410 samples keyed, then the 4 ms fall of the gate (176 samples).
    EXPECT_NEAR(last - first, 4410 + 176, 3);
    const auto edges = keying.take_edges();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_TRUE(edges[0].down);
    EXPECT_EQ(edges[0].element, '.');
    EXPECT_FALSE(edges[1].down);
    EXPECT_NEAR(edges[1].t - edges[0].t, 0.1, 1e-9) << "rendered faster than real time";
}
