// The real PortAudio stream written sample for sample into ALSA's file sink. The sink does
// not pace, so every case opens the stream, plays and closes it at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <numbers>
#include <thread>

#include "alsa_sinks.h"
#include "audio/player.h"
#include "audio/stream_tone.h"
#include "cw/synth.h"

namespace {

using namespace std::chrono_literals;
using audio_test::Samples;
namespace fs = std::filesystem;

constexpr std::size_t BLOCK = 256;
constexpr std::size_t LEAD = 512;  // the file sink's own leading zeros

class FileSink : public testing::Test {
protected:
    void SetUp() override {
        _dir = audio_test::scratch_folder();
        _raw = _dir / "out.raw";
        audio_test::use_alsa_config(audio_test::file_sink_config(_dir, _raw));
    }
    void TearDown() override { fs::remove_all(_dir); }

    Samples written() const { return audio_test::read_raw(_raw); }

    fs::path _dir, _raw;
};

std::size_t first_nonzero(const Samples& s) {
    return std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; }) - s.begin();
}

// The message appears whole and unchanged, starting on a block boundary.
void expect_contains_at_block(const Samples& out, const Samples& msg) {
    const std::size_t lead = first_nonzero(msg);
    const std::size_t at = first_nonzero(out);
    ASSERT_LT(lead, msg.size());
    ASSERT_GE(at, lead);
    const std::size_t start = at - lead;
    EXPECT_EQ((start - LEAD) % BLOCK, 0u) << "message starts mid-block at " << start;
    ASSERT_LE(start + msg.size(), out.size());
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), out.begin() + start));
    EXPECT_TRUE(std::all_of(out.begin() + start + msg.size(), out.end(),
                            [](std::int16_t v) { return v == 0; }));
}

TEST_F(FileSink, StreamPlaysAMessageSampleForSample) {
    const Samples msg = cw::build_samples("PARIS", 20, 10, 700, 0.5, cw::StreamTone::RATE);
    {
        cw::StreamTone stream(700, 0.5);
        stream.play_samples(msg);
        stream.wait_msg_done();
        stream.close();
    }
    expect_contains_at_block(written(), msg);
}

TEST_F(FileSink, PlayerChoosesTheStreamAndPlaysThroughIt) {
    testing::internal::CaptureStdout();
    cw::Player player;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(player.sidetone_backend(), "fast (PortAudio)");
    EXPECT_EQ(log.rfind("[PLAYER] PortAudio stream: ", 0), 0u) << log;
    EXPECT_NE(log.find(" on ALSA, output latency "), std::string::npos) << log;

    std::promise<void> done;
    player.play(
        "EEE", 20, {}, 880, 0.7, [&] { done.set_value(); }, "alert");
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
    player.close();
    expect_contains_at_block(written(), cw::build_samples("EEE", 20, {}, 880, 0.7, 44100));
}

// A stop right after play lands while the samples are being built or just after the hand-
// over: no on_done, and at most the block that was already under way carries any of it.
TEST_F(FileSink, StopRightAfterPlayWithholdsOnDoneAndTheMessage) {
    cw::Player player;
    bool called = false;
    player.play(
        "PARIS PARIS PARIS", 20, {}, 700, 0.5, [&] { called = true; }, "tx");
    player.stop("tx");
    std::promise<void> next;
    player.play("", 20, {}, 700, 0.5, [&] { next.set_value(); });
    ASSERT_EQ(next.get_future().wait_for(20s), std::future_status::ready);
    player.close();
    EXPECT_FALSE(called);
    const Samples out = written();
    const auto loud = std::count_if(out.begin(), out.end(), [](auto v) { return v != 0; });
    EXPECT_LE(loud, static_cast<long>(BLOCK));
}

// Key down, then up: a 4 ms linear rise from phase 0, full tone, a 4 ms linear fall.
TEST_F(FileSink, SidetoneRisesAndFallsLinearlyOverFourMilliseconds) {
    {
        cw::StreamTone stream(600, 0.6);
        stream.on();
        std::this_thread::sleep_for(10ms);
        stream.off();
        std::this_thread::sleep_for(10ms);
        stream.close();
    }
    const Samples out = written();
    const std::size_t rise = first_nonzero(out) - 1;  // sin(0) is the first, silent, sample
    EXPECT_EQ((rise - LEAD) % BLOCK, 0u);
    const double step = 1.0 / (0.004 * 44100);
    auto model = [&](std::size_t j, double gain) {
        return static_cast<std::int16_t>(32767.0 * 0.6 * gain *
                                         std::sin(2 * std::numbers::pi * 600 * j / 44100));
    };
    std::size_t j = 0;
    for (; rise + j < out.size(); ++j) {
        if (out[rise + j] != model(j, std::min(1.0, (j + 1) * step))) break;
    }
    ASSERT_GT(j, 177u) << "the rise itself is wrong";
    // The fall starts on a block boundary; its first sample may still round like full gain.
    EXPECT_LE(j % BLOCK, 1u);
    const std::size_t fall_start = j - j % BLOCK;
    for (std::size_t k = 0; k < BLOCK; ++k) {
        const double gain = std::max(0.0, 1.0 - (k + 1) * step);
        ASSERT_EQ(out[rise + fall_start + k], model(fall_start + k, gain)) << k;
    }
    EXPECT_TRUE(std::all_of(out.begin() + rise + fall_start + BLOCK, out.end(),
                            [](std::int16_t v) { return v == 0; }));
}

}  // namespace
