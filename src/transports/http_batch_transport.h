#pragma once
// What the MeshChat and relay transports share: lines are queued and posted in batches (a full
// batch at once on the sender's thread, the rest by a send thread that ticks every 0.5 s once
// `batch_wait` has passed since the last flush), oldest first in posts within the far side's
// limits; a failed post goes back to the front of the queue, and a receive thread polls every
// `poll` seconds, asking for status on every sixth.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sync/transport.h"
#include "transports/http_client.h"

namespace mesh_sync {

// Zero or negative values take the defaults.
struct HttpTiming {
    double poll = 5.0;         // seconds between polls
    int batch_max = 25;        // lines that trigger an immediate post
    double batch_wait = 10.0;  // seconds after the last post before pending lines leave
    double timeout = 8.0;      // HTTP time-out in seconds
};

// What one post may carry. A line longer than `line_bytes` could never be posted: it is set
// aside with one diagnostic line so that it does not hold up the lines behind it.
struct PostLimits {
    static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    std::size_t lines = NONE;
    std::size_t line_bytes = NONE;
    std::size_t batch_bytes = NONE;  // sum of the lines' bytes
};

class HttpBatchTransport : public Transport {
public:
    // A received line is handed on only when it begins with one of these.
    static constexpr double SEND_TICK = 0.5;  // seconds between checks of the send thread
    static constexpr int STATUS_EVERY = 6;    // polls per status read

    ~HttpBatchTransport() override;
    HttpBatchTransport(const HttpBatchTransport&) = delete;
    HttpBatchTransport& operator=(const HttpBatchTransport&) = delete;

    void start() override;
    // Queues the line; posts the queue on this thread once it holds `batch_max` lines.
    void send(const std::string& text) override;
    std::size_t max_line_bytes() const override { return _limits.line_bytes; }
    // Ends both threads, then posts what is still queued once; lines it cannot post are
    // reported on standard error and dropped.
    void stop() override;

    // The last failure, empty after a good exchange.
    std::string last_error() const;

    const double poll;
    const std::size_t batch_max;
    const double batch_wait;
    const double timeout;

protected:
    HttpBatchTransport(const HttpTiming& timing, std::string log_tag, PostLimits limits = {});

    // One request with this transport's time-out, aborted when the threads are told to stop.
    HttpRequest _request(std::string url) const;

    // Throws on failure; the batch is then requeued.
    virtual void _post(const std::vector<std::string>& batch) = 0;
    // Reads new lines and hands each to _deliver; throws on failure.
    virtual void _poll_messages() = 0;
    // The status read of every sixth poll; throws on failure, which is ignored.
    virtual void _poll_status() = 0;
    virtual std::string _start_message() const = 0;
    virtual void _on_post_ok() {}
    // After every post and poll: whether the exchange worked.
    virtual void _on_link(bool /*up*/) {}

    // Hands a marked line to on_receive; whatever the callback throws is swallowed.
    void _deliver(const std::string& line) const;
    void _set_last_error(std::string text);
    // A line the operator must see: standard error, and the debug log when it is on.
    void _note(const std::string& line) const;
    // Joins the threads; derived destructors call stop() so that no hook runs half-destroyed.
    void _join_threads();

    const std::string _log_tag;  // "[MC]", "[CELL]"

private:
    using Clock = std::chrono::steady_clock;

    // Posts batch after batch until the lines queued when it began have left or a post fails.
    void _flush();
    // Takes the oldest lines that fit one post off the queue, at most `due` of them, and
    // counts `due` down by every line taken or set aside; called with _qlock held.
    std::vector<std::string> _take_batch(std::size_t& due, std::vector<std::string>& set_aside);

    const PostLimits _limits;
    void _send_loop();
    void _receive_loop();
    // Waits up to `seconds`; false when stop was asked meanwhile.
    bool _wait(double seconds);

    std::mutex _qlock;
    std::deque<std::string> _queue;
    Clock::time_point _last_flush = Clock::now();
    std::mutex _flush_lock;  // one post at a time, so that requeued batches keep their order

    mutable std::mutex _error_lock;
    std::string _last_error;

    std::mutex _stop_lock;
    std::condition_variable _stop_wakeup;
    bool _stopping = false;
    std::atomic<bool> _cancel{false};
    bool _started = false;
    std::thread _sender;
    std::thread _receiver;
};

// Text in single quotes, as "%r" shows it.
std::string repr_text(std::string_view text);

}  // namespace mesh_sync
