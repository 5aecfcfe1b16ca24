// Start-up time to the first painted window, resident memory after start, and idle CPU of
// the running window (its 20 ms pump, the player's worker and the audio stream) over 10 s.
// With --reference it measures an empty Qt window instead, for comparison on this machine.
// Linux only: it reads /proc and per-thread CPU time.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/app_folder.h"
#include "app/player_start.h"

namespace {

// Seconds since this process was started by the kernel (10 ms resolution).
double process_age() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        fields >> field;
    }
    const double started = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// CPU time of the whole process, or of the calling (window) thread alone.
double cpu_seconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void run_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Ends the wait at the first paint of the window.
class FirstPaint : public QObject {
public:
    QEventLoop loop;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer since_main;
    since_main.start();
    const bool reference = argc > 1 && std::strcmp(argv[1], "--reference") == 0;
    char folder[] = "/tmp/vandrel_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 1;
    }
    vandrel::set_app_folder({folder, std::nullopt});

    // The same start as the program's main.
    std::future<std::unique_ptr<cw::Player>> player;
    if (!reference) {
        player = vandrel::start_player();
    }
    QApplication application(argc, argv);
    QWidget root;
    std::unique_ptr<vandrel::App> app;
    if (!reference) {
        app = std::make_unique<vandrel::App>(root, player.get());
    } else {
        root.resize(900, 720);
    }
    FirstPaint first_paint;
    root.installEventFilter(&first_paint);
    root.show();
    first_paint.loop.exec();
    const double shown_after = process_age();
    const double shown_after_main = static_cast<double>(since_main.nsecsElapsed()) / 1e9;

    run_for(1000);
    const long rss = resident_kib();

    const double cpu_before = cpu_seconds();
    const double window_before = cpu_seconds(RUSAGE_THREAD);
    QElapsedTimer wall;
    wall.start();
    run_for(10000);
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    const double window_cpu = (cpu_seconds(RUSAGE_THREAD) - window_before) / seconds;
    const double idle_cpu = (cpu_seconds() - cpu_before) / seconds;

    std::printf("%s\n", reference ? "empty Qt window (reference)" : "Vandrel window");
    if (app) {
        std::printf("  audio backend               %s\n", app->player->sidetone_backend().c_str());
    }
    std::printf(
        "  start-up to first paint     %.3f s from launch, %.3f s from main()   (target < 0.5 s)\n",
        shown_after, shown_after_main);
    std::printf("  resident memory after start %.1f MB   (target < 60 MB)\n",
                static_cast<double>(rss) / 1024.0);
    std::printf(
        "  idle CPU over 10 s          %.2f %% of one core, window thread %.2f %%   (target < 1 "
        "%%)\n",
        idle_cpu * 100.0, window_cpu * 100.0);
    app.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
