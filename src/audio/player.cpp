/*
 * Queues messages and plays them one at a time on a worker thread through the backend chosen at
 * construction. play appends under _lock and wakes the worker. stop drops queued jobs and cuts off
 * the current one through the shared _stop flag and the backend's halt. After each message that
 * finishes unstopped, the worker waits a word gap before the next. close stops everything, ends
 * the worker and removes the temporary folder.
 */
#include "audio/player.h"

#include <algorithm>
#include <exception>

#include "audio/default_backend.h"
#include "audio/player_log.h"
#include "audio/silent_backend.h"
#include "audio/temp_folder.h"
#include "cw/synth.h"

namespace cw {

Player::Player() : Player(make_default_backend) {}

namespace {

std::filesystem::path temp_folder_or_none(std::string& no_sound) {
    try {
        return make_private_temp_folder("vandrel_");
    } catch (const std::exception& e) {
        no_sound = "no temporary folder";
        player_log(
            std::string("[PLAYER] no temporary folder, messages and sidetone stay silent: ") +
            e.what());
        return {};
    }
}

}  // namespace

// Without a temporary folder the factory is never called, and the silent backend is used.
Player::Player(const BackendFactory& make_backend)
    : _tmp(temp_folder_or_none(_no_sound)),
      _backend(_tmp.empty() ? std::make_unique<SilentBackend>(_tmp) : make_backend(_tmp)),
      _sidetone_backend(_backend->sidetone_backend()),
      _worker_thread([this] { _worker(); }) {}

Player::~Player() { close(); }

void Player::play(std::string text, double wpm, std::optional<double> fwpm, double freq,
                  double volume, std::function<void()> on_done, std::string tag) {
    {
        std::lock_guard lock(_lock);
        _q.push_back(
            Job{std::move(text), wpm, fwpm, freq, volume, std::move(on_done), std::move(tag)});
    }
    _wake.notify_one();
}

// Without a tag, everything queued is dropped and the current job halted. With a tag, only
// matching jobs go, and the current job stops only if its tag matches: stop("rx") leaves a playing
// "tx" job alone.
void Player::stop(const std::optional<std::string>& tag) {
    std::lock_guard lock(_lock);
    if (tag) {
        std::erase_if(_q, [&](const Job& job) { return job.tag == *tag; });
    } else {
        _q.clear();
    }
    if (!tag || tag == _cur_tag) {
        _stop.store(true);
        _halt();
    }
}

std::string Player::no_sound() const {
    return _no_sound.empty() ? _backend->no_sound() : _no_sound;
}

void Player::_halt() noexcept { _backend->halt(); }

void Player::sidetone_prepare(double freq, double volume) {
    try {
        _backend->sidetone_prepare(freq, volume);
    } catch (const std::exception& e) {
        player_log(std::string("[PLAYER] error: ") + e.what());
    }
}

void Player::sidetone_on(double freq, double volume) {
    try {
        _backend->sidetone_on(freq, volume);
    } catch (const std::exception& e) {
        player_log(std::string("[PLAYER] error: ") + e.what());
    }
}

void Player::sidetone_off() {
    try {
        _backend->sidetone_off();
    } catch (const std::exception& e) {
        player_log(std::string("[PLAYER] error: ") + e.what());
    }
}

bool Player::set_keying(BlockKeying* keying) { return _backend->set_keying(keying); }

void Player::close() {
    {
        std::lock_guard lock(_lock);
        if (_closed) return;
    }
    // stop takes _lock itself, so it is called between the two locked sections.
    stop();
    {
        std::lock_guard lock(_lock);
        _closed = true;
    }
    // Wakes the worker from either of its waits so it sees _closed.
    _wake.notify_all();
    _backend->close();
    if (_worker_thread.joinable()) {
        // An on_done that closes the player runs on the worker itself.
        if (_worker_thread.get_id() == std::this_thread::get_id()) {
            _worker_thread.detach();
        } else {
            _worker_thread.join();
        }
    }
    if (!_tmp.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(_tmp, ignored);
    }
}

void Player::_worker() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_lock);
            _wake.wait(lock, [this] { return _closed || !_q.empty(); });
            if (_closed) return;
            // Returns true only when closing; otherwise this waits out the word gap set after the
            // previous message.
            if (_wake.wait_until(lock, _next_start, [this] { return _closed; })) return;
            // A stop during the gap may have emptied the queue.
            if (_q.empty()) continue;  // stopped meanwhile
            job = std::move(_q.front());
            _q.pop_front();
            // _stop is cleared under the lock before playing, so a stop that lands after this
            // still reaches the job.
            _stop.store(false);
            _cur_tag = job.tag;
        }
        try {
            _backend->play(job, _stop);
        } catch (const std::exception& e) {
            player_log(std::string("[PLAYER] error: ") + e.what());
        }
        bool stopped;
        {
            std::lock_guard lock(_lock);
            _cur_tag.reset();
            // A stopped job sets no gap and skips its on_done.
            stopped = _stop.load();
            if (!stopped) {
                _next_start =
                    std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timings(job.wpm, job.fwpm).word_gap));
            }
        }
        // on_done runs outside the lock, so it may call play or close.
        if (job.on_done && !stopped) _done(job);
    }
}

// Catches everything, since an exception escaping the worker's thread function would end the
// program.
void Player::_done(const Job& job) noexcept {
    try {
        job.on_done();
    } catch (const std::exception& e) {
        player_log(std::string("[PLAYER] on_done error: ") + e.what());
    } catch (...) {
        player_log("[PLAYER] on_done error: unknown error");
    }
}

}  // namespace cw
