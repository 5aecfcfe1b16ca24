#pragma once
// The real App in a real top-level window on Qt's offscreen platform, with its settings in a
// scratch folder and the real player on its silent backend, tapped so tests can see each
// job it was given.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <mutex>
#include <vector>

#include "app/app.h"
#include "app/app_folder.h"
#include "app/net_pane.h"
#include "audio/player.h"
#include "audio/silent_backend.h"
#include "scratch_dir.h"

namespace vandrel {

// The operations tests call directly; everything else they reach through the widgets.
struct AppTestAccess {
    static void tick(App& app) { app._tick(); }
    static void settings_changed(App& app) { app._settings_changed(); }
    static void close(App& app) { app._close(); }
    static QString body(App& app, std::size_t n) { return app._body(n); }
    static void link_status(App& app, const QString& text) { app._link_status(text, Qt::black); }
};

}  // namespace vandrel

// Records every job and sidetone call, and plays the jobs on the real silent backend.
class TapBackend : public cw::AudioBackend {
public:
    struct Log {
        std::mutex mutex;
        std::vector<cw::Job> jobs;
        std::vector<std::string> sidetone;  // "on <Hz> <volume>" and "off"
    };

    TapBackend(const std::filesystem::path& tmp, std::shared_ptr<Log> log)
        : _inner(tmp), _log(std::move(log)) {}

    void play(const cw::Job& job, const std::atomic<bool>& stop) override {
        {
            std::lock_guard lock(_log->mutex);
            _log->jobs.push_back(job);
        }
        _inner.play(job, stop);
    }
    void halt() noexcept override { _inner.halt(); }
    void sidetone_on(double freq, double volume) override {
        std::lock_guard lock(_log->mutex);
        _log->sidetone.push_back("on " + QString::number(freq).toStdString() + " " +
                                 QString::number(volume).toStdString());
    }
    void sidetone_off() override {
        std::lock_guard lock(_log->mutex);
        _log->sidetone.push_back("off");
    }

private:
    cw::SilentBackend _inner;
    std::shared_ptr<Log> _log;
};

class AppTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("APPDATA", (scratch / "roaming").c_str(), 1);
        vandrel::set_app_folder({scratch / "own", std::nullopt});
        std::filesystem::create_directories(scratch / "own");
    }

    void TearDown() override {
        app.reset();
        root.reset();
    }

    // Starts the window, with `config` as the settings file when it is not empty.
    vandrel::App& start(const std::string& config = "") {
        if (!config.empty()) {
            write_file(scratch / "own" / "config.json", config);
        }
        root = std::make_unique<QWidget>();
        auto player =
            std::make_unique<cw::Player>([log = played](const std::filesystem::path& tmp) {
                return std::make_unique<TapBackend>(tmp, log);
            });
        app = std::make_unique<vandrel::App>(*root, std::move(player));
        root->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        return *app;
    }

    std::vector<cw::Job> jobs() {
        std::lock_guard lock(played->mutex);
        return played->jobs;
    }

    // Waits (running the event loop, so the pump runs) until `n` jobs have started.
    bool wait_for_jobs(std::size_t n) {
        return QTest::qWaitFor([&] { return jobs().size() >= n; }, 10000);
    }

    std::vector<std::string> sidetone() {
        std::lock_guard lock(played->mutex);
        return played->sidetone;
    }

    vandrel::Settings saved() {
        return vandrel::load_config_from(scratch / "own" / "config.json", scratch / "none");
    }

    QStringList pane_lines() { return app->txt->toPlainText().split('\n', Qt::SkipEmptyParts); }

    ScratchDir scratch;
    std::shared_ptr<TapBackend::Log> played = std::make_shared<TapBackend::Log>();
    std::unique_ptr<QWidget> root;
    std::unique_ptr<vandrel::App> app;
};
