// Program entry: the log, the window and its controller, the fallback warning, the loop.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "app/app.h"
#include "app/app_folder.h"
#include "app/diag.h"
#include "app/log.h"
#include "app/player_start.h"

int main(int argc, char** argv) {
    vandrel::app_folder();
    vandrel::_start_log();
    int status = 0;
    {
        // The player future opens the audio device on its own thread while QApplication and the
        // window are built.
        auto player = vandrel::start_player();
        QApplication application(argc, argv);
        QWidget root;
        vandrel::App app(root, player.get());
        root.show();
        if (const auto& folder = vandrel::app_folder(); folder.fallback_from) {
            vandrel::diag("[APP] own folder not writable: " + folder.fallback_from->string() +
                          "; settings and log in " + folder.dir.string());
            // The warning waits 800 ms so the window shows first; root outlives the lambda because
            // exec runs inside this scope.
            QTimer::singleShot(800, &root, [&root] { vandrel::App::_warn_fallback(root); });
        }
        status = QApplication::exec();
    }
    vandrel::stop_log();
    return status;
}
