// The paddle keyer as the operator meets it: the real window (offscreen platform) in Vail
// input with the Iambic A keyer at 20 WPM, its mixer rendered by a thread paced as the sound
// device paces the stream callback. Each round presses the dah paddle (Right Ctrl, as the
// adapter types it) through the window's event handling, lets go 30 ms later, and waits for
// the dah and its gap. Every fourth round the window thread stalls for 50 ms right after the
// press, as a busy window would. Measured: from sending the key event to the moment the
// callback returned the block holding the element's first sounding sample; and each
// element's length in the rendered samples against 3 dits plus the gate's 4 ms fall.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/app_folder.h"
#include "audio/player.h"
#include "bench_window.h"
#include "paced_mixer_backend.h"

namespace {

using bench::PacedMixerBackend;
using bench::RATE;
using bench::seconds;
using bench::steady;

constexpr int ROUNDS = 120;
constexpr double WPM = 20;
constexpr double DIT = 1.2 / WPM;
constexpr std::size_t FALL = RATE * 4 / 1000;  // the gate's fall after the key opens

void right_ctrl(QWidget* target, QEvent::Type type) {
    QKeyEvent event(type, Qt::Key_Control,
                    type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier, 105, 0xffe4,
                    0);
    QApplication::sendEvent(target, &event);
}

void run_events_for(double ms) {
    const auto end = steady::now() + std::chrono::duration_cast<steady::duration>(
                                         std::chrono::duration<double, std::milli>(ms));
    while (steady::now() < end) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Lengths in samples of the stretches of tone, a stretch broken only by silence longer than
// a millisecond (the tone's own zero crossings are single samples).
std::vector<std::size_t> tone_lengths(const std::vector<std::int16_t>& s) {
    std::vector<std::size_t> lengths;
    const std::size_t bridge = RATE / 1000;
    std::size_t start = 0, last = 0;
    bool in_tone = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0) continue;
        if (in_tone && i - last > bridge) {
            lengths.push_back(last + 1 - start);
            in_tone = false;
        }
        if (!in_tone) start = i;
        in_tone = true;
        last = i;
    }
    if (in_tone) lengths.push_back(last + 1 - start);
    return lengths;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    QTemporaryDir folder;
    bench::use_app_folder(
        folder, R"json({"key_input": "Vail (Left Ctrl)", "keyer": "Iambic A", "wpm": 20})json");

    PacedMixerBackend* backend = nullptr;
    QWidget root;
    vandrel::App app(root, std::make_unique<cw::Player>([&](const std::filesystem::path&) {
                         auto made = std::make_unique<PacedMixerBackend>(RATE * 90);
                         backend = made.get();
                         return made;
                     }));
    root.show();
    app.ent->setFocus();
    run_events_for(200);

    std::mt19937 random(7);
    std::vector<double> latency_ms;
    for (int round = 0; round < ROUNDS; ++round) {
        run_events_for(15 + random() % 6);
        backend->first_sound.store(-1);
        const double sent = seconds(steady::now());
        right_ctrl(app.ent, QEvent::KeyPress);
        if (round % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        run_events_for(30);
        right_ctrl(app.ent, QEvent::KeyRelease);
        run_events_for(4 * DIT * 1000 + 20);  // the dah and its gap
        latency_ms.push_back((backend->first_sound.load() - sent) * 1000);
    }
    app.player->close();

    const std::vector<std::size_t> lengths = tone_lengths(backend->samples());
    const double want = 3 * std::llround(DIT * RATE) + FALL;
    double worst_ms = 0;
    for (std::size_t n : lengths) worst_ms = std::max(worst_ms, std::abs(n - want) * 1000 / RATE);
    std::printf("%zu elements for %d presses (a dah each); %d presses with a 50 ms window stall\n",
                lengths.size(), ROUNDS, ROUNDS / 4);
    std::printf(
        "keyer: press to first sidetone sample median %.2f ms, p99 %.2f ms; element length error "
        "max %.3f ms\n",
        percentile(latency_ms, 0.5), percentile(latency_ms, 0.99), worst_ms);
    return lengths.size() == ROUNDS ? 0 : 1;
}
