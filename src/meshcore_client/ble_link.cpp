/*
 * Joins a BleRadio, which lives on the Qt thread, to the client's loop. Radio events are posted
 * through a LoopBridge and reach the link only while it still exists. Calls from the loop reach
 * the radio through run_on_qt_thread. open waits until the radio reports an outcome, frames
 * arriving before start are held until start, and close cuts the bridge so no later event reaches
 * the loop.
 */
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
    explicit LoopBridge(asio::any_io_executor loop) : _loop(std::move(loop)) {}

    // The lock orders post against let_go, which run on different threads; once _loop is reset,
    // work is dropped instead of posted.
    void post(std::function<void()> work) {
        std::lock_guard lock(_mutex);
        if (_loop) asio::post(*_loop, std::move(work));
    }
    void let_go() {
        std::lock_guard lock(_mutex);
        _loop.reset();
    }

private:
    std::mutex _mutex;
    std::optional<asio::any_io_executor> _loop;
};

class BleLink : public Link, public std::enable_shared_from_this<BleLink> {
public:
    explicit BleLink(asio::any_io_executor loop)
        : _bridge(std::make_shared<LoopBridge>(loop)), _opened(loop) {}
    ~BleLink() override { close(); }

    asio::awaitable<void> open(std::optional<std::string> address, BleOptions options) {
        // The radio's callbacks hold only a weak pointer, so events still queued for a link that
        // is gone simply lapse.
        std::weak_ptr<BleLink> weak = weak_from_this();
        auto bridge = _bridge;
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
        _radio = std::shared_ptr<BleRadio>(
            new BleRadio(std::move(address), options, std::move(events)),
            [](BleRadio* radio) { run_on_qt_thread([radio] { delete radio; }); });
        // Copying the shared pointer into the work keeps the radio alive until open has run on the
        // Qt thread.
        run_on_qt_thread([radio = _radio] { radio->open(); });

        // The timer never expires on its own; opened cancels it, so the wait ends only when the
        // radio reports success or an error.
        _opened.expires_at(asio::steady_timer::time_point::max());
        std::error_code ignored;
        co_await _opened.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (_open_error) {
            // Closing before throwing lets the bridge go and hands the radio's close to the Qt
            // thread, so nothing more arrives for a link nobody holds.
            close();
            throw OpenError(*_open_error);
        }
    }

    void start() override {
        _started = true;
        // Held frames go out in arrival order, before any frame that reaches arrived later.
        for (Bytes& frame : _early_frames) deliver(std::move(frame));
        _early_frames.clear();
    }

    void send(Bytes frame) override {
        // close moves _radio out, so a send after close is skipped rather than reaching a null
        // radio.
        if (_closed) return;
        run_on_qt_thread([radio = _radio, frame = std::move(frame)]() mutable {
            radio->send(std::move(frame));
        });
    }

    void close() override {
        if (_closed) return;
        _closed = true;
        _bridge->let_go();
        // Moving _radio into the work drops the link's reference; the deleter then deletes the
        // radio on the Qt thread once the last copy of the pointer is gone.
        if (_radio) run_on_qt_thread([radio = std::move(_radio)] { radio->close(); });
    }

private:
    void opened(const std::optional<std::string>& error) {
        _open_error = error;
        // Cancelling ends the wait in open with an error code that open ignores; the outcome is
        // read from _open_error.
        _opened.cancel();
    }

    // Pushes may come before the client has set its callbacks.
    void arrived(Bytes frame) {
        if (_closed) return;
        if (!_started) return _early_frames.push_back(std::move(frame));
        deliver(std::move(frame));
    }

    void deliver(Bytes frame) {
        if (auto callback = on_frame) callback(std::move(frame));
    }

    void fail(const std::string& reason) {
        if (_closed) return;
        // close runs first, so _closed is already set when the user's callback runs, and a
        // callback that calls into the link finds it closed.
        close();
        if (auto callback = on_closed) callback(reason);
    }

    std::shared_ptr<LoopBridge> _bridge;
    std::shared_ptr<BleRadio> _radio;
    asio::steady_timer _opened;  // cancelled when the open has an outcome
    std::optional<std::string> _open_error;
    std::vector<Bytes> _early_frames;
    bool _started = false;
    bool _closed = false;
};

}  // namespace

asio::awaitable<std::shared_ptr<Link>> open_ble_link(std::optional<std::string> address,
                                                     BleOptions options) {
    // The link takes the calling coroutine's executor as its loop, so radio events are posted to
    // the same loop that awaits the open.
    auto link = std::make_shared<BleLink>(co_await asio::this_coro::executor);
    co_await link->open(std::move(address), options);
    co_return link;
}

}  // namespace meshcore
