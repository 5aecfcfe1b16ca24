#include "meshcore_client/ble_link.h"

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>
#include <utility>
#include <vector>

#include "meshcore_client/qt_thread.h"

namespace meshcore {

namespace {

// Carries work from the Qt thread to the client's loop until the link lets go of it, so
// that nothing reaches a loop whose link is gone.
class LoopBridge {
public:
    explicit LoopBridge(asio::any_io_executor loop) : loop_(std::move(loop)) {}

    void post(std::function<void()> work) {
        std::lock_guard lock(_mutex);
        if (loop_) asio::post(*loop_, std::move(work));
    }
    void let_go() {
        std::lock_guard lock(_mutex);
        loop_.reset();
    }

private:
    std::mutex _mutex;
    std::optional<asio::any_io_executor> loop_;
};

class BleLink : public Link, public std::enable_shared_from_this<BleLink> {
public:
    explicit BleLink(asio::any_io_executor loop)
        : bridge_(std::make_shared<LoopBridge>(loop)), opened_(loop) {}
    ~BleLink() override { close(); }

    asio::awaitable<void> open(std::optional<std::string> address, BleOptions options) {
        std::weak_ptr<BleLink> weak = weak_from_this();
        auto bridge = bridge_;
        BleRadioEvents events{
            .opened =
                [bridge, weak](std::optional<std::string> error) {
                    bridge->post([weak, error = std::move(error)] {
                        if (auto self = weak.lock()) self->opened(error);
                    });
                },
            .frame =
                [bridge, weak](Bytes frame) {
                    bridge->post([weak, frame = std::move(frame)]() mutable {
                        if (auto self = weak.lock()) self->arrived(std::move(frame));
                    });
                },
            .lost =
                [bridge, weak] {
                    bridge->post([weak] {
                        if (auto self = weak.lock()) self->fail("ble_disconnect");
                    });
                },
        };
        // The radio's Qt objects belong to the Qt thread: it deletes them, after the work
        // queued before.
        radio_ = std::shared_ptr<BleRadio>(
            new BleRadio(std::move(address), options, std::move(events)),
            [](BleRadio* radio) { run_on_qt_thread([radio] { delete radio; }); });
        run_on_qt_thread([radio = radio_] { radio->open(); });

        opened_.expires_at(asio::steady_timer::time_point::max());
        std::error_code ignored;
        co_await opened_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (open_error_) {
            close();
            throw OpenError(*open_error_);
        }
    }

    void start() override {
        started_ = true;
        for (Bytes& frame : early_frames_) deliver(std::move(frame));
        early_frames_.clear();
    }

    void send(Bytes frame) override {
        if (_closed) return;
        run_on_qt_thread([radio = radio_, frame = std::move(frame)]() mutable {
            radio->send(std::move(frame));
        });
    }

    void close() override {
        if (_closed) return;
        _closed = true;
        bridge_->let_go();
        if (radio_) run_on_qt_thread([radio = std::move(radio_)] { radio->close(); });
    }

private:
    void opened(const std::optional<std::string>& error) {
        open_error_ = error;
        opened_.cancel();
    }

    // Pushes may come before the client has set its callbacks.
    void arrived(Bytes frame) {
        if (_closed) return;
        if (!started_) return early_frames_.push_back(std::move(frame));
        deliver(std::move(frame));
    }

    void deliver(Bytes frame) {
        if (auto callback = on_frame) callback(std::move(frame));
    }

    void fail(const std::string& reason) {
        if (_closed) return;
        close();
        if (auto callback = on_closed) callback(reason);
    }

    std::shared_ptr<LoopBridge> bridge_;
    std::shared_ptr<BleRadio> radio_;
    asio::steady_timer opened_;  // cancelled when the open has an outcome
    std::optional<std::string> open_error_;
    std::vector<Bytes> early_frames_;
    bool started_ = false;
    bool _closed = false;
};

}  // namespace

asio::awaitable<std::shared_ptr<Link>> open_ble_link(std::optional<std::string> address,
                                                     BleOptions options) {
    auto link = std::make_shared<BleLink>(co_await asio::this_coro::executor);
    co_await link->open(std::move(address), options);
    co_return link;
}

}  // namespace meshcore
