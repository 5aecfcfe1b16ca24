// Times the real window's link control against an in-process fake radio over TCP on
// 127.0.0.1, offscreen and with the silent audio backend:
//   connect  CONNECT clicked -> "CONNECTED ..." status shown
//   alert    radio drops the link -> alert running (status "CONNECTION LOST ...")
// and, as a reference from the same run, a bare CWMeshTransport start on the same radio.
// Usage: link_bench [rounds]   (default 20)
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/app.h"
#include "app/app_folder.h"
#include "audio/player.h"
#include "audio/silent_backend.h"
#include "fake-radio/fake_radio.h"
#include "radio/cw_mesh_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle: {3,1,2,4} sorts to index 2, giving 3.
    return values[values.size() / 2];
}

void print(const char* name, const std::vector<double>& values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%-36s median %7.1f ms   min %7.1f   max %7.1f   (n=%zu)\n", name, median(values),
                *low, *high, values.size());
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used only when the caller has not chosen one.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    // Any argument that is not a positive number gives one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const auto dir =
        std::filesystem::temp_directory_path() / ("link_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // APPDATA and the app folder both point into a folder for this process, which is removed at
    // the end.
    setenv("APPDATA", dir.c_str(), 1);
    vandrel::set_app_folder({dir, std::nullopt});

    fake_radio::Options options;
    options.radio.name = "K1ABC";
    // Port 0 lets the fake radio pick a free port, which is read back through tcp_port().
    options.tcp_port = 0;
    options.log = [](const std::string&) {};
    fake_radio::FakeRadio radio(options);
    const QString address = QString("127.0.0.1:%1").arg(radio.tcp_port());

    std::vector<double> bare;
    // Each round builds a new transport, and only start() is timed; stop() falls outside the
    // timing.
    for (int i = 0; i < rounds; ++i) {
        mesh_sync::MeshCoreOptions o;
        o.tcp_host = "127.0.0.1";
        o.tcp_port = std::to_string(radio.tcp_port());
        o.channel_name = "Public";
        vandrel::CWMeshTransport transport(o);
        const auto t = Clock::now();
        transport.start();
        bare.push_back(ms_since(t));
        transport.stop();
    }

    QWidget root;
    auto player = std::make_unique<cw::Player>(
        [](const std::filesystem::path& tmp) { return std::make_unique<cw::SilentBackend>(tmp); });
    vandrel::App app(root, std::move(player));
    root.show();
    app.ent_addr->setText(address);
    app.v_link->setCurrentText("MeshCore WiFi");
    // Setting the text from code does not emit activated, so it is emitted here to run the
    // window's link handler.
    emit app.v_link->activated(app.v_link->currentIndex());

    std::vector<double> connect_ms, alert_ms;
    for (int i = 0; i < rounds; ++i) {
        auto t = Clock::now();
        QTest::mouseClick(app.btn_conn, Qt::LeftButton);
        // qWaitFor keeps the event loop running while it polls, giving up after 30 s.
        if (!QTest::qWaitFor([&] { return app.lbl_link->text().startsWith("CONNECTED"); }, 30000)) {
            std::fprintf(stderr, "no connection: %s\n", app.lbl_link->text().toUtf8().constData());
            return 1;
        }
        connect_ms.push_back(ms_since(t));
        // Events run for 50 ms between the two timings, so neither measurement includes this
        // pause.
        QTest::qWait(50);
        t = Clock::now();
        // Timing stops once the window raises its alert for the dropped link.
        radio.close_link();
        if (!QTest::qWaitFor([&] { return app.alert_on; }, 30000)) {
            std::fprintf(stderr, "no alert\n");
            return 1;
        }
        alert_ms.push_back(ms_since(t));
    }
    print("bare CWMeshTransport start", bare);
    print("window: CONNECT -> CONNECTED status", connect_ms);
    print("window: link dropped -> alert", alert_ms);
    // A ratio of medians: 30 ms against 10 ms prints 3.00.
    std::printf("CONNECT->CONNECTED / bare start: %.2f\n", median(connect_ms) / median(bare));
    root.close();
    std::filesystem::remove_all(dir);
    return 0;
}
