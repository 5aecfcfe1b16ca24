// The real stream in real time: a private PulseAudio null sink, recorded by parec. The
// capture keeps every sample the sink mixed; a stall of the machine shows up as inserted
// silence, so each check may run up to five times and needs one clean take.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <numbers>
#include <sstream>
#include <thread>

#include "alsa_sinks.h"
#include "audio/player.h"
#include "audio/stream_tone.h"
#include "clean_take.h"
#include "cw/morse.h"
#include "cw/synth.h"
#include "signal_analysis.h"

namespace {

using namespace std::chrono_literals;
using audio_test::clean_take;
using audio_test::Samples;
using audio_test::Segment;

class RealTime : public testing::Test {
protected:
    static void SetUpTestSuite() {
        _dir = new std::filesystem::path(audio_test::scratch_folder());
        _pulse = new audio_test::PrivatePulse(*_dir);
        if (_pulse->error().empty()) audio_test::use_alsa_config(_pulse->alsa_config());
    }
    static void TearDownTestSuite() {
        delete _pulse;
        std::filesystem::remove_all(*_dir);
        delete _dir;
    }
    void SetUp() override {
        ASSERT_EQ(_pulse->error(), "") << "the private PulseAudio server could not start";
    }

    static inline std::filesystem::path* _dir = nullptr;
    static inline audio_test::PrivatePulse* _pulse = nullptr;
};

// Tone, gap, tone, ... in ms.
std::vector<double> on_off_ms(const std::vector<Segment>& segs) {
    std::vector<double> out;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (i > 0) out.push_back((segs[i].start - segs[i - 1].end) * 1000.0 / 44100);
        out.push_back(segs[i].ms());
    }
    return out;
}

// The same from the timing rules: dits, dahs and the three kinds of gap.
std::vector<double> expected_ms(const std::string& text, double wpm, double fwpm) {
    const cw::Timing t = cw::timings(wpm, fwpm);
    std::vector<double> out;
    const auto words = cw::tokenize(text);
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (w > 0) out.push_back(t.word_gap * 1000);
        for (std::size_t c = 0; c < words[w].size(); ++c) {
            if (c > 0) out.push_back(t.char_gap * 1000);
            const std::string& pattern = words[w][c];
            for (std::size_t e = 0; e < pattern.size(); ++e) {
                if (e > 0) out.push_back(t.dit * 1000);
                out.push_back((pattern[e] == '-' ? 3 : 1) * t.dit * 1000);
            }
        }
    }
    return out;
}

TEST_F(RealTime, MessageHasItsPitchElementLengthsAndFarnsworthGaps) {
    cw::Player player;
    ASSERT_EQ(player.sidetone_backend(), "fast (PortAudio)");
    const auto want = expected_ms("AN M", 20, 10);
    clean_take([&]() -> std::string {
        _pulse->start_capture();
        std::this_thread::sleep_for(300ms);
        std::promise<void> done;
        player.play("AN M", 20, 10, 700, 0.5, [&] { done.set_value(); });
        if (done.get_future().wait_for(30s) != std::future_status::ready) return "no on_done";
        std::this_thread::sleep_for(300ms);
        const Samples heard = _pulse->stop_capture();

        // At half the peak each 5 ms raised-cosine ramp loses 2.5 ms: tones are 5 ms
        // shorter, gaps 5 ms longer.
        // Stalls shorter than the shortest gap (60 ms) are bridged; the timing check below
        // still sees what they add.
        const auto segs = audio_test::sounding(heard, 8192, 40);
        const auto got = on_off_ms(segs);
        std::ostringstream problem;
        if (got.size() != want.size()) {
            problem << got.size() << " stretches instead of " << want.size();
            return problem.str();
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            const double error = got[i] - (want[i] + (i % 2 == 0 ? -5.0 : 5.0));
            // A stall of the machine only ever adds silence.
            if (error < -3.0 || error > 30.0) {
                problem << "stretch " << i << " lasts " << got[i] << " ms, not " << want[i] << "; ";
            }
        }
        for (const Segment& s : segs) {
            const double f = audio_test::pitch(heard, s.start, s.end);
            if (std::abs(f - 700) > 3) problem << "pitch " << f << " Hz; ";
        }
        return problem.str();
    });
}

// Key down 300 ms and 120 ms: the tone sounds as long, rising from phase 0 and falling in
// 4 ms linear ramps, and the second press starts at the phase where the first stopped.
TEST_F(RealTime, SidetoneSoundsWhileTheKeyIsDownWithFourMillisecondRamps) {
    const double step = 1.0 / (0.004 * 44100);
    auto model = [](std::size_t idx, double gain) {
        return static_cast<std::int16_t>(32767.0 * 0.6 * gain *
                                         std::sin(2 * std::numbers::pi * 600 * idx / 44100));
    };
    clean_take([&]() -> std::string {
        cw::Player player;  // a new stream: the phase starts at 0
        player.sidetone_prepare(600, 0.6);
        _pulse->start_capture();
        std::this_thread::sleep_for(300ms);
        const auto press = [&](std::chrono::milliseconds down) {
            const auto start = std::chrono::steady_clock::now();
            player.sidetone_on(600, 0.6);
            std::this_thread::sleep_for(down);
            player.sidetone_off();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                .count();
        };
        const double first = press(300ms);
        std::this_thread::sleep_for(200ms);
        const double second = press(120ms);
        std::this_thread::sleep_for(300ms);
        const Samples heard = _pulse->stop_capture();
        player.close();

        std::ostringstream problem;
        const auto segs = audio_test::sounding(heard, 1, 40);
        if (segs.size() != 2) return std::to_string(segs.size()) + " tones instead of 2";
        // Both ends move to block boundaries (5.8 ms), the fall adds 4 ms, a stall adds more.
        const auto off_by = [](double heard_ms, double down_ms) {
            const double error = heard_ms - (down_ms + 4);
            return error < -12 || error > 30;
        };
        if (off_by(segs[0].ms(), first)) problem << "first press " << segs[0].ms() << " ms; ";
        if (off_by(segs[1].ms(), second)) problem << "second press " << segs[1].ms() << " ms; ";

        const std::size_t rise = segs[0].start - 1;  // its first sample, sin(0), is silent
        std::size_t j = 0;
        while (rise + j < segs[0].end &&
               heard[rise + j] == model(j, std::min(1.0, (j + 1) * step))) {
            ++j;
        }
        if (j <= 177) return problem.str() + " rise differs at sample " + std::to_string(j);
        const std::size_t fall = j - j % 256;  // the fall's first sample may round like full
        for (std::size_t k = 0; k < 177; ++k) {
            const double gain = std::max(0.0, 1.0 - (k + 1) * step);
            if (heard[rise + fall + k] != model(fall + k, gain)) {
                return problem.str() + " fall differs at sample " + std::to_string(k) +
                       " (fall block at " + std::to_string(fall) + ", heard " +
                       std::to_string(heard[rise + fall + k]) + ", not " +
                       std::to_string(model(fall + k, gain)) + ")";
            }
        }
        // The fall's block ran to its end, so the phase goes on from there.
        const std::size_t idx = fall + 256;
        for (std::size_t k = 0; k < 177; ++k) {
            if (heard[segs[1].start + k] !=
                model((idx + k) % 8820, std::min(1.0, (k + 1) * step))) {
                return problem.str() + " second rise differs at sample " + std::to_string(k);
            }
        }
        return problem.str();
    });
}

// The sidetone is held at 600 Hz while a 1500 Hz message plays. At one moment the window
// moves the sidetone to 1000 Hz and stops the message: both land at the next block, so the
// message ends within a block of the pitch change while the sidetone sounds on.
TEST_F(RealTime, HaltEndsTheMessageAtTheNextBlockWhileAHeldSidetoneSoundsOn) {
    cw::Player player;
    clean_take([&]() -> std::string {
        _pulse->start_capture();
        std::this_thread::sleep_for(300ms);
        player.sidetone_on(600, 0.4);
        player.play("T", 2, {}, 1500, 0.4);  // one dah of 1.8 s
        std::this_thread::sleep_for(900ms);
        player.sidetone_prepare(1000, 0.4);
        player.stop();
        std::this_thread::sleep_for(500ms);
        player.sidetone_off();
        std::this_thread::sleep_for(200ms);
        const Samples heard = _pulse->stop_capture();

        // Windows of 256 samples tell the three pitches apart to within half a window.
        constexpr std::size_t W = 256, HOP = 16;
        std::size_t switched = 0, cut = 0;
        for (std::size_t at = 0; at + W < heard.size(); at += HOP) {
            const double high = audio_test::amplitude(heard, at, W, 1000);
            if (!switched && high > 5000 && high > audio_test::amplitude(heard, at, W, 600)) {
                switched = at + W / 2;
            }
            if (audio_test::amplitude(heard, at, W, 1500) > 5000) cut = at + W / 2;
        }
        std::ostringstream problem;
        if (switched == 0 || cut == 0) return std::string("sidetone or message not heard");
        if (std::abs(static_cast<long>(cut) - static_cast<long>(switched)) > 2 * 256) {
            problem << "message cut at " << cut << ", sidetone moved at " << switched << "; ";
        }
        // The held sidetone goes on until its key is released half a second later.
        const std::size_t later = switched + 44100 * 3 / 10;
        const double side = audio_test::amplitude(heard, later, 4410, 1000);
        const double msg = audio_test::amplitude(heard, later, 4410, 1500);
        if (side < 0.4 * 32767 * 0.95 || msg > 100) {
            problem << "after the stop: sidetone " << side << ", message " << msg;
        }
        return problem.str();
    });
    player.close();
}

using Clock = std::chrono::steady_clock;

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Plays PARIS while recording the sink; empty when it is heard whole.
std::string paris_heard(cw::Player& player, audio_test::PrivatePulse& pulse,
                        const std::string& sink = "testsink") {
    pulse.start_capture(sink);
    std::this_thread::sleep_for(300ms);
    std::promise<void> done;
    player.play("PARIS", 20, {}, 700, 0.5, [&] { done.set_value(); });
    if (done.get_future().wait_for(30s) != std::future_status::ready) return "no on_done";
    std::this_thread::sleep_for(300ms);
    const std::string heard = audio_test::read_morse(pulse.stop_capture());
    return heard == "PARIS" ? "" : "heard \"" + heard + "\"";
}

// The sound server goes away in the middle of a message and comes back on the same socket.
// The message in progress ends at once, so its completion still comes; one queued meanwhile
// takes its time but is never heard; the player says it has no sound until the stream is
// back, and the next message after that is heard whole.
TEST_F(RealTime, SoundComesBackWhenTheSoundServerDoes) {
    cw::Player player;
    ASSERT_EQ(player.no_sound(), "");

    std::promise<void> cut;
    player.play("T", 2, {}, 600, 0.5, [&] { cut.set_value(); });  // one dah of 1.8 s
    std::this_thread::sleep_for(500ms);
    const auto gone = Clock::now();
    _pulse->stop_server();
    EXPECT_TRUE(wait_for([&] { return player.no_sound() == "sound output lost"; }, 1000ms));
    EXPECT_EQ(cut.get_future().wait_for(1s), std::future_status::ready)
        << "the message cut off by the lost stream still completes";
    EXPECT_LT(Clock::now() - gone, 1500ms);

    std::promise<void> unheard;
    player.play("EE", 20, {}, 900, 0.5, [&] { unheard.set_value(); });
    EXPECT_EQ(unheard.get_future().wait_for(5s), std::future_status::ready);

    _pulse->start_server();
    ASSERT_EQ(_pulse->error(), "");
    EXPECT_TRUE(wait_for([&] { return player.no_sound().empty(); }, 10000ms))
        << "the stream is reopened every 2 s";

    clean_take([&] { return paris_heard(player, *_pulse); });
    player.close();
}

// The server stops answering without going away, so the stream neither ends nor errs: it
// just stops calling back. No sound is said at once and the message playing ends; when the
// server goes on within the retry time the stream goes on by itself, and after longer it is
// reopened. Either way the next message is heard.
TEST_F(RealTime, AStreamThatStopsCallingBackSaysSoAndSoundsAgain) {
    cw::Player player;
    std::this_thread::sleep_for(cw::StreamTone::SETTLING + 500ms);  // a new stream may pause
    for (const auto frozen : {1000ms, 4000ms}) {
        SCOPED_TRACE(std::to_string(frozen.count()) + " ms without the server");
        std::promise<void> cut;
        player.play("T", 2, {}, 600, 0.5, [&] { cut.set_value(); });  // one dah of 1.8 s
        std::this_thread::sleep_for(300ms);
        _pulse->freeze_server();
        EXPECT_TRUE(wait_for([&] { return player.no_sound() == "sound output lost"; }, 600ms));
        EXPECT_EQ(cut.get_future().wait_for(200ms), std::future_status::ready)
            << "the message playing ends with the sound";
        std::this_thread::sleep_for(frozen);
        _pulse->thaw_server();
        EXPECT_TRUE(wait_for([&] { return player.no_sound().empty(); }, 3000ms));
        clean_take([&] { return paris_heard(player, *_pulse); });
    }
    player.close();
}

// A headset plugged in and chosen as the desktop's output: the running stream, on ALSA's
// default device, goes there with the sound server, and the next message is heard on it.
TEST_F(RealTime, TheNextMessageIsHeardOnANewlyChosenDefaultOutput) {
    cw::Player player;
    _pulse->add_sink("headset");
    _pulse->set_default_sink("headset");
    clean_take([&] { return paris_heard(player, *_pulse, "headset"); });
    _pulse->set_default_sink("testsink");
    clean_take([&] { return paris_heard(player, *_pulse); });
    player.close();
}

}  // namespace
