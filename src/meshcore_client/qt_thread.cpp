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
            qthread_ = std::make_unique<QThread>();
            qthread_->setObjectName("bluetooth");
            qthread_->start();
            context_ = std::make_unique<QObject>();
            context_->moveToThread(qthread_.get());
            return;
        }
        std::promise<void> running;
        own_thread_ = std::thread([this, &running] {
            // QCoreApplication keeps references to these for its whole life.
            static int argc = 1;
            static char name[] = "vandrel";
            static char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            context_ = std::make_unique<QObject>();
            running.set_value();
            app.exec();
            context_.reset();
        });
        running.get_future().wait();
    }

    ~QtThread() {
        if (qthread_) {
            qthread_->quit();
            qthread_->wait();
            context_.reset();
        } else {
            post([] { QCoreApplication::quit(); });
            own_thread_.join();
        }
    }

    void post(std::function<void()> work) {
        QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
    }

private:
    std::unique_ptr<QThread> qthread_;
    std::thread own_thread_;
    std::unique_ptr<QObject> context_;  // its thread runs the queued work
};

}  // namespace

void run_on_qt_thread(std::function<void()> work) {
    static QtThread thread;
    thread.post(std::move(work));
}

}  // namespace meshcore
