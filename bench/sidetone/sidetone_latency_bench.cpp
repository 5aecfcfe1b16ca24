// Key-event-to-sidetone latency inside the program. The real window (offscreen platform)
// keys with the spacebar on its focused key pad; the player's sidetone runs on the audio
// module's mixer, rendered in 256-frame blocks by a thread paced as the sound device paces
// the stream callback (one block every 5.8 ms). Measured per press: from the handler's time
// stamp (the window's clock, read as the handler runs) to the wall-clock moment the callback
// returned the block holding the first non-zero sample; and the handler's own time, from
// sending the event to its return.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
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

using bench::BLOCK;
using bench::PacedMixerBackend;
using bench::RATE;
using bench::seconds;
using bench::steady;

void send_space(QWidget* pad, QEvent::Type type) {
    QKeyEvent event(type, Qt::Key_Space, {}, 65, 0x20, 0);
    QApplication::sendEvent(pad, &event);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    QTemporaryDir folder;
    bench::use_app_folder(folder, R"({"key_input": "Spacebar"})");

    PacedMixerBackend* backend = nullptr;
    QWidget root;
    vandrel::App app(root, std::make_unique<cw::Player>([&](const std::filesystem::path&) {
                         auto made = std::make_unique<PacedMixerBackend>();
                         backend = made.get();
                         return made;
                     }));
    root.show();
    app.keypad->setFocus();
    double handler_at = 0;
    app.clock = [&] {
        handler_at = seconds(steady::now());
        return handler_at;
    };

    constexpr int PRESSES = 200;
    std::mt19937 random(7);
    std::vector<double> latency_ms, handler_ms;
    for (int p = 0; p < PRESSES; ++p) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(15000 + random() % 6000));
        backend->first_sound.store(-1);
        const auto sent = steady::now();
        send_space(app.keypad, QEvent::KeyPress);
        handler_ms.push_back(
            std::chrono::duration<double, std::milli>(steady::now() - sent).count());
        while (backend->first_sound.load() < 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        latency_ms.push_back((backend->first_sound.load() - handler_at) * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        send_space(app.keypad, QEvent::KeyRelease);
    }
    std::printf(
        "key event to first sounding sample at the callback, %d spacebar presses on the key pad: "
        "median %.2f ms, 90%% %.2f ms, max %.2f ms (one block = %.2f ms; target: median <= one "
        "block "
        "plus the handler)\n",
        PRESSES, percentile(latency_ms, 0.5), percentile(latency_ms, 0.9),
        percentile(latency_ms, 1.0), 1000.0 * BLOCK / RATE);
    std::printf(
        "key handler (event sent to sidetone on and return): median %.3f ms, 90%% %.3f ms, max "
        "%.3f ms\n",
        percentile(handler_ms, 0.5), percentile(handler_ms, 0.9), percentile(handler_ms, 1.0));
    app.player->close();
    return 0;
}
