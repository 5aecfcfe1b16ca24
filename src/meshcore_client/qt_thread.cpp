#include "meshcore_client/qt_thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <future>
#include <memory>
#include <thread>

namespace meshcore {

namespace {

class QtThread {
public:
    QtThread() {
        if (QCoreApplication::instance()) {
            _qthread = std::make_unique<QThread>();
            _qthread->setObjectName("bluetooth");
            _qthread->start();
            _context = std::make_unique<QObject>();
            _context->moveToThread(_qthread.get());
            return;
        }
        std::promise<void> running;
        _own_thread = std::thread([this, &running] {
            // QCoreApplication keeps references to these for its whole life.
            static int argc = 1;
            static char name[] = "vandrel";
            static char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            _context = std::make_unique<QObject>();
            running.set_value();
            app.exec();
            _context.reset();
        });
        running.get_future().wait();
    }

    ~QtThread() {
        if (_qthread) {
            _qthread->quit();
            _qthread->wait();
            _context.reset();
        } else {
            post([] { QCoreApplication::quit(); });
            _own_thread.join();
        }
    }

    void post(std::function<void()> work) {
        QMetaObject::invokeMethod(_context.get(), std::move(work), Qt::QueuedConnection);
    }

private:
    std::unique_ptr<QThread> _qthread;
    std::thread _own_thread;
    std::unique_ptr<QObject> _context;  // its thread runs the queued work
};

}  // namespace

void run_on_qt_thread(std::function<void()> work) {
    static QtThread thread;
    thread.post(std::move(work));
}

}  // namespace meshcore
