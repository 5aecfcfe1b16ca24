// CQ keyed on the real window's key pad in real time, and K on the Vail adapter's two paddles
// with the Iambic B keyer, their sidetone played by the real PortAudio stream into a private
// PulseAudio null sink and recorded from the sink's monitor.
// (ALSA's file sink does not pace, and in front of the paced sink it stalls PortAudio's
// callback, so a real-time recording comes from the sink.) The recording must sound during
// each key-down and be silent between them; the message box must read CQ. The last take is
// kept as keyed_cq.raw (S16_LE, mono, 44100) in the test's working folder for listening.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "alsa_sinks.h"
#include "app_fixture.h"
#include "clean_take.h"
#include "signal_analysis.h"

namespace {

using steady = std::chrono::steady_clock;
using audio_test::Samples;

constexpr double DIT_MS = 80;  // 15 WPM, the decoder's starting speed
// Blocks of 5.8 ms at both edges, the 4 ms fall and the scheduling of a loaded machine.
constexpr double EDGE_MS = 20;

struct Press {
    double down_ms, up_ms;  // since the first press, read as each event was sent
};

// Leaves the take in the test's working folder for listening.
void keep_recording(const char* file, const Samples& heard) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(heard.data()),
               static_cast<std::streamsize>(heard.size() * sizeof(heard[0])));
}

std::size_t at_sample(double ms) { return static_cast<std::size_t>(ms * audio_test::RATE / 1000); }

// Every key-down sounds throughout and every gap is silent, away from the edges; and there
// is one stretch of tone per press.
std::string check_recording(const Samples& heard, const std::vector<Press>& presses) {
    const auto tones = audio_test::sounding(heard, 2000, 3);
    std::ostringstream problem;
    if (tones.size() != presses.size()) {
        problem << tones.size() << " stretches of tone for " << presses.size() << " key-downs";
        return problem.str();
    }
    std::vector<bool> loud(heard.size(), false);
    for (const auto& t : tones) std::fill(loud.begin() + t.start, loud.begin() + t.end, true);
    // The first tone's start marks the first key-down; the rest keep their distance from it.
    const double origin_ms = tones[0].start * 1000.0 / audio_test::RATE;
    auto all = [&](double from_ms, double to_ms, bool want) {
        const std::size_t a = at_sample(origin_ms + from_ms), b = at_sample(origin_ms + to_ms);
        if (b > heard.size()) return false;
        return std::all_of(loud.begin() + a, loud.begin() + b, [&](bool l) { return l == want; });
    };
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const Press& p = presses[i];
        if (!all(p.down_ms + EDGE_MS, p.up_ms - EDGE_MS, true)) {
            problem << "key-down " << i << " (" << p.down_ms << "-" << p.up_ms
                    << " ms) not sounding; ";
        }
        const double next = i + 1 < presses.size() ? presses[i + 1].down_ms : p.up_ms + 300;
        if (!all(p.up_ms + EDGE_MS, next - EDGE_MS, false)) {
            problem << "gap after key-down " << i << " not silent; ";
        }
        const double f = audio_test::pitch(heard, tones[i].start, tones[i].end);
        if (std::abs(f - 600) > 3) problem << "tone " << i << " at " << f << " Hz; ";
    }
    return problem.str();
}

class KeyedCqRecording : public AppTest {
protected:
    void TearDown() override {
        AppTest::TearDown();
        _pulse.reset();
    }

    // Runs the event loop (the window's pump and decoder) until `ms` after `t0`.
    static void run_until(steady::time_point t0, double ms) {
        const auto end = t0 + std::chrono::duration_cast<steady::duration>(
                                  std::chrono::duration<double, std::milli>(ms));
        while (steady::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    void space(QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_Space, {}, 65, 0x20, 0);
        QApplication::sendEvent(app->keypad, &event);
    }

    // Keys `letters` (patterns of '.' and '-') on the focused key pad: dits of 80 ms, gaps of
    // one dit inside a letter and three between letters.
    std::vector<Press> key(const std::vector<std::string>& letters) {
        std::vector<Press> presses;
        const auto t0 = steady::now();
        auto since = [&] {
            return std::chrono::duration<double, std::milli>(steady::now() - t0).count();
        };
        double at = 0;
        for (const auto& letter : letters) {
            for (char e : letter) {
                run_until(t0, at);
                Press p{since(), 0};
                space(QEvent::KeyPress);
                at += (e == '-' ? 3 : 1) * DIT_MS;
                run_until(t0, at);
                p.up_ms = since();
                space(QEvent::KeyRelease);
                presses.push_back(p);
                at += DIT_MS;
            }
            at += 2 * DIT_MS;
        }
        return presses;
    }

    // The Vail adapter's Control keys as the window receives them from X11 (key codes 37 and
    // 105), sent to the message box, which has the focus.
    void control(QEvent::Type type, quint32 scan) {
        QKeyEvent event(type, Qt::Key_Control,
                        type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier, scan,
                        scan == 37 ? 0xffe3 : 0xffe4, 0);
        QApplication::sendEvent(app->ent, &event);
    }

    void start_pulse() {
        _pulse = std::make_unique<audio_test::PrivatePulse>(scratch.path());
        ASSERT_EQ(_pulse->error(), "") << "the private PulseAudio server could not start";
        audio_test::use_alsa_config(_pulse->alsa_config());
    }

    void open_window(const char* config) {
        root = std::make_unique<QWidget>();
        auto player = std::make_unique<cw::Player>();
        ASSERT_EQ(player->sidetone_backend(), "fast (PortAudio)");
        write_file(scratch / "own" / "config.json", config);
        app = std::make_unique<vandrel::App>(*root, std::move(player));
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }

    std::unique_ptr<audio_test::PrivatePulse> _pulse;
};

TEST_F(KeyedCqRecording, SidetoneSoundsDuringEachKeyDownOfCq) {
    start_pulse();
    audio_test::clean_take([&] {
        open_window(R"({"key_input": "Spacebar"})");
        app->keypad->setFocus();
        _pulse->start_capture();
        run_until(steady::now(), 300);

        const auto presses = key({"-.-.", "--.-"});
        run_until(steady::now(), 1000);  // the letter gap ends Q
        const Samples heard = _pulse->stop_capture();
        const QString typed = app->ent->text();
        app.reset();
        root.reset();

        keep_recording("keyed_cq.raw", heard);
        std::string problem = check_recording(heard, presses);
        if (typed.trimmed() != "CQ")
            problem += "the message box reads \"" + typed.toStdString() + "\"";
        return problem;
    });
}

const char* const PADDLES_CONFIG =
    R"json({"key_input": "Vail (Left Ctrl)", "keyer": "Iambic B", "wpm": 12})json";

// Iambic B at 12 WPM (dit 100 ms): dah paddle (Right Ctrl), dit paddle (Left Ctrl) added
// during the dah, both let go during the dit that follows. Mode B sends one more dah: K. The
// keyer times the elements in the callback, so the recording holds exact lengths although the
// presses arrive on a busy window thread.
TEST_F(KeyedCqRecording, PaddlesInIambicBKeyKWithExactElements) {
    start_pulse();
    audio_test::clean_take([&] {
        open_window(PADDLES_CONFIG);
        app->ent->setFocus();
        _pulse->start_capture();
        run_until(steady::now(), 300);

        const auto t0 = steady::now();
        control(QEvent::KeyPress, 105);
        run_until(t0, 150);
        control(QEvent::KeyPress, 37);
        run_until(t0, 450);
        control(QEvent::KeyRelease, 105);
        control(QEvent::KeyRelease, 37);
        run_until(t0, 1800);  // the last dah ends at about 1 s, then the letter gap
        const Samples heard = _pulse->stop_capture();
        const QString typed = app->ent->text();
        app.reset();
        root.reset();

        keep_recording("keyed_k_paddles.raw", heard);
        std::ostringstream problem;
        const auto tones = audio_test::sounding(heard, 2000, 3);
        const double want[] = {300, 100, 300};
        if (tones.size() != 3) {
            problem << tones.size() << " tones for dah, dit, dah; ";
        } else {
            // Where a tone crosses the threshold depends on the 4 ms ramps and the phase of
            // the tone: within 4 ms of the element; from start to start within 1 ms, far
            // below the 5.8 ms of a block, which is what an element timed off the callback
            // would be off by.
            const auto ms = [](std::size_t samples) { return samples * 1000.0 / audio_test::RATE; };
            for (std::size_t i = 0; i < 3; ++i) {
                const double length = ms(tones[i].end - tones[i].start);
                if (std::abs(length - want[i]) > 4)
                    problem << "tone " << i << " " << length << " ms; ";
                if (i == 0) continue;
                const double period = ms(tones[i].start - tones[i - 1].start);
                if (std::abs(period - want[i - 1] - 100) > 1)
                    problem << "tone " << i << " starts " << period << " ms after the last; ";
            }
        }
        if (typed.trimmed() != "K")
            problem << "the message box reads \"" << typed.toStdString() << "\"";
        return problem.str();
    });
}

}  // namespace
