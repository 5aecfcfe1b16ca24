/*
 * Implements the queueing, batched posting and two polling threads that the HTTP transports share.
 * send pushes onto _queue and flushes at once when batch_max lines wait; the send thread flushes
 * older lines once batch_wait has passed since the last flush. stop joins both threads before one
 * final flush. _flush_lock serialises posts so that a failed batch put back at the front keeps its
 * order, _stop_lock with _stop_wakeup ends both loops' waits, and _cancel aborts requests in
 * flight.
 */
#include "transports/http_batch_transport.h"

#include <iostream>
#include <utility>

#include "sync/mesh_debug_log.h"
#include "sync/wire_tags.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

// Zero or negative settings fall back to HttpTiming's defaults, e.g. a poll of -1 becomes 5.0.
template <class T>
T positive_or(T value, T fallback) {
    return value > 0 ? value : fallback;
}

}  // namespace

HttpBatchTransport::HttpBatchTransport(const HttpTiming& timing, std::string log_tag,
                                       PostLimits limits)
    : poll(positive_or(timing.poll, HttpTiming{}.poll)),
      batch_max(static_cast<std::size_t>(positive_or(timing.batch_max, HttpTiming{}.batch_max))),
      batch_wait(positive_or(timing.batch_wait, HttpTiming{}.batch_wait)),
      timeout(positive_or(timing.timeout, HttpTiming{}.timeout)),
      _log_tag(std::move(log_tag)),
      _limits(limits) {}

HttpBatchTransport::~HttpBatchTransport() { _join_threads(); }

void HttpBatchTransport::start() {
    {
        std::lock_guard lock(_stop_lock);
        // A second start returns here, so the threads are never created twice; assigning to a
        // running std::thread would terminate the program.
        if (_started) return;
        _started = true;
    }
    {
        std::lock_guard lock(_qlock);
        // Resetting the flush time makes the first timed flush wait a full batch_wait from start
        // rather than from construction.
        _last_flush = Clock::now();
    }
    _receiver = std::thread([this] { _receive_loop(); });
    _sender = std::thread([this] { _send_loop(); });
    _dlog(_start_message());
}

void HttpBatchTransport::send(const std::string& text) {
    if (text.empty()) return;
    bool full = false;
    {
        std::lock_guard lock(_qlock);
        _queue.push_back(text);
        full = _queue.size() >= batch_max;
    }
    // The flush runs outside _qlock because _flush takes _qlock itself and posts over the network.
    if (full) _flush();
}

void HttpBatchTransport::stop() {
    // The threads are joined first so that the final flush cannot run alongside the send thread's.
    _join_threads();
    try {
        // Anything the final flush throws is swallowed; a failed post has already put its lines
        // back on the queue, where they are reported below.
        _flush();
    } catch (...) {
    }
    std::deque<std::string> unposted;
    {
        std::lock_guard lock(_qlock);
        // The queue is emptied under the lock and reported outside it, so on_not_sent never runs
        // with _qlock held.
        unposted.swap(_queue);
    }
    for (const auto& line : unposted) {
        _note(_log_tag + " not posted before the stop: " + line);
        if (on_not_sent) on_not_sent(line);
    }
}

void HttpBatchTransport::_join_threads() {
    {
        std::lock_guard lock(_stop_lock);
        // _wait's predicate reads _stopping under _stop_lock, so a loop asleep in _wait wakes at
        // once and returns false.
        _stopping = true;
    }
    // Aborts any request in flight through the HttpRequest cancel pointer, so joining does not
    // wait out a full time-out.
    _cancel = true;
    _stop_wakeup.notify_all();
    if (_sender.joinable()) _sender.join();
    if (_receiver.joinable()) _receiver.join();
    _cancel = false;  // the last flush must not be aborted
}

std::string HttpBatchTransport::last_error() const {
    std::lock_guard lock(_error_lock);
    return _last_error;
}

void HttpBatchTransport::_set_last_error(std::string text) {
    std::lock_guard lock(_error_lock);
    _last_error = std::move(text);
}

void HttpBatchTransport::_note(const std::string& line) const {
    std::cerr << line << std::endl;
    _dlog(line);
}

HttpRequest HttpBatchTransport::_request(std::string url) const {
    HttpRequest request;
    request.url = std::move(url);
    request.headers.emplace_back("Connection: close");
    request.timeout = timeout;
    request.cancel = &_cancel;
    return request;
}

void HttpBatchTransport::_deliver(const std::string& line) const {
    if (!on_receive) return;
    // Lines without one of the markers are dropped; a callback exception is swallowed so that one
    // line cannot end the receive thread.
    for (const auto prefix : LINE_MARKERS) {
        if (line.starts_with(prefix)) {
            try {
                on_receive(line);
            } catch (...) {
            }
            return;
        }
    }
}

std::vector<std::string> HttpBatchTransport::_take_batch(std::size_t& due,
                                                         std::vector<std::string>& set_aside) {
    std::vector<std::string> batch;
    std::size_t bytes = 0;
    // Ends after `due` lines, at the post's line count, or when the next line would push the bytes
    // past batch_bytes; a line within line_bytes is taken whenever the batch is still empty.
    // Example: batch_bytes 100 and queued lines of 60, 50 and 30 bytes: the 60 is taken, 60+50
    // exceeds 100, and the loop breaks with one line.
    while (due > 0 && !_queue.empty() && batch.size() < _limits.lines) {
        std::string& line = _queue.front();
        if (line.size() > _limits.line_bytes) {
            // An oversize line leaves the queue and still counts against due.
            set_aside.push_back(std::move(line));
        } else if (batch.empty() || bytes + line.size() <= _limits.batch_bytes) {
            bytes += line.size();
            batch.push_back(std::move(line));
        } else {
            break;
        }
        _queue.pop_front();
        --due;
    }
    return batch;
}

void HttpBatchTransport::_flush() {
    std::lock_guard serial(_flush_lock);
    // Only the lines queued by now leave: one queued while a post is out waits for its own
    // batch wait (or a full batch) instead of following that post at once.
    std::size_t due = 0;
    {
        std::lock_guard lock(_qlock);
        due = _queue.size();
    }
    while (due > 0) {
        std::vector<std::string> batch;
        std::vector<std::string> set_aside;
        {
            std::lock_guard lock(_qlock);
            // Stamped before every post, so the send thread measures batch_wait from the latest
            // attempt, failed ones included.
            _last_flush = Clock::now();
            batch = _take_batch(due, set_aside);
        }
        for (const auto& line : set_aside) {
            _note(_log_tag + " line of " + std::to_string(line.size()) +
                  " bytes set aside, longer than a post may carry (" +
                  std::to_string(_limits.line_bytes) +
                  "): " + repr_text(text_base::utf8_head(line, 60)) + "...");
        }
        // An empty batch means only oversize lines were due, so nothing is posted.
        if (batch.empty()) return;
        try {
            _post(batch);
            _on_post_ok();
            _on_link(true);
        } catch (const std::exception& error) {
            {
                std::lock_guard lock(_qlock);
                // The failed batch goes back in front of anything queued meanwhile, keeping the
                // oldest lines first; the flush then ends, leaving later lines for the next one.
                _queue.insert(_queue.begin(), std::make_move_iterator(batch.begin()),
                              std::make_move_iterator(batch.end()));
            }
            _set_last_error(error.what());
            _on_link(false);
            _dlog(_log_tag + " send failed (" + std::to_string(batch.size()) +
                  " line(s) requeued): " + error.what());
            return;
        }
    }
}

void HttpBatchTransport::_send_loop() {
    // Every SEND_TICK the loop checks whether pending lines have waited batch_wait since the last
    // flush; it ends once _wait reports a stop.
    while (_wait(SEND_TICK)) {
        bool due = false;
        {
            std::lock_guard lock(_qlock);
            const std::chrono::duration<double> since = Clock::now() - _last_flush;
            due = !_queue.empty() && since.count() >= batch_wait;
        }
        if (due) _flush();
    }
}

void HttpBatchTransport::_receive_loop() {
    for (long tick = 0;; ++tick) {
        try {
            _poll_messages();
            _set_last_error({});
            // A good poll clears the last error, so last_error is empty while the link works.
            _on_link(true);
        } catch (const std::exception& error) {
            _set_last_error(error.what());
            _on_link(false);
            _dlog(_log_tag + " poll failed: " + error.what());
        }
        // Tick 0 counts too, so status is read at start and then on ticks 6, 12 and so on.
        if (tick % STATUS_EVERY == 0) {
            try {
                _poll_status();
            } catch (...) {
            }
        }
        if (!_wait(poll)) return;
    }
}

bool HttpBatchTransport::_wait(double seconds) {
    std::unique_lock lock(_stop_lock);
    // The predicate rules out spurious wake-ups; wait_for gives true once _stopping is set, which
    // becomes false here.
    return !_stop_wakeup.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [this] { return _stopping; });
}

std::string repr_text(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        // Backslashes and single quotes are escaped; other bytes are copied as they are, so it's
        // becomes 'it\'s'.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace mesh_sync
