#include "meshcore_client/qt_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace meshcore {

namespace {

// The work waits in a queue of our own under a std::mutex; Qt's event queue carries only
// the wake-ups. Qt's own locks are futexes that ThreadSanitizer cannot see, so work handed
// over through them alone would look like a race.
class QtThread {
public:
    QtThread() {
        const bool has_application = QCoreApplication::instance() != nullptr;
        std::promise<void> running;
        _thread =
            std::thread([this, has_application, &running] { _run(has_application, running); });
        running.get_future().wait();
    }

    // Ends the thread's event loop, which Qt stops serving once the application is gone, and
    // lets the thread finish the work queued before.
    ~QtThread() {
        {
            std::lock_guard lock(_mutex);
            _qthread->quit();
        }
        _thread.join();
    }

    void post(std::function<void()> work) {
        {
            std::lock_guard lock(_mutex);
            _work.push_back(std::move(work));
        }
        _wake();
    }

private:
    class Waker : public QObject {
    public:
        explicit Waker(QtThread& owner) : _owner(owner) {}

    protected:
        void customEvent(QEvent*) override { _owner._run_queued(); }

    private:
        QtThread& _owner;
    };

    void _run(bool has_application, std::promise<void>& running) {
        // QCoreApplication keeps references to these for its whole life.
        static int argc = 1;
        static char name[] = "vandrel";
        static char* argv[] = {name, nullptr};
        // Without an application this thread makes the one Qt's event loops need; beside a
        // window's it runs an event loop of its own.
        std::optional<QCoreApplication> application;
        if (!has_application) application.emplace(argc, argv);
        // Made before the caller goes on: the loop needs the application while it is made.
        QEventLoop loop;
        Waker waker(*this);
        {
            std::lock_guard lock(_mutex);
            _waker = &waker;
            _qthread = QThread::currentThread();
        }
        running.set_value();
        loop.exec();
        {
            std::lock_guard lock(_mutex);
            _waker = nullptr;
        }
        _run_queued();
    }

    void _wake() {
        std::lock_guard lock(_mutex);
        if (_waker) QCoreApplication::postEvent(_waker, new QEvent(QEvent::User));
    }

    // Runs the queued work in order, and work that work queues too (a radio's last owner
    // queues its deletion).
    void _run_queued() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(_mutex);
                if (_work.empty()) return;
                work = std::move(_work.front());
                _work.pop_front();
            }
            work();
        }
    }

    std::mutex _mutex;
    std::deque<std::function<void()>> _work;
    QObject* _waker = nullptr;  // lives on the thread while its event loop runs
    QThread* _qthread = nullptr;
    std::thread _thread;
};

}  // namespace

void run_on_qt_thread(std::function<void()> work) {
    static QtThread thread;
    thread.post(std::move(work));
}

}  // namespace meshcore
