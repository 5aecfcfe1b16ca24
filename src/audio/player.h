#pragma once
// Plays queued CW messages one after another on a worker thread of its own, stops all audio
// or only that of one tag, and sounds the sidetone for spacebar and mouse keying.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/audio_backend.h"

namespace cw {

class Player {
public:
    using BackendFactory =
        std::function<std::unique_ptr<AudioBackend>(const std::filesystem::path& tmp)>;

    // Opens the stream, or falls back to the system's sound-file player and logs why.
    Player();
    // On a backend of the caller's choosing, made with the player's temporary folder. Without
    // a temporary folder the player stays silent and says why in one diagnostic line.
    explicit Player(const BackendFactory& make_backend);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Queues one message and returns at once. on_done runs on the worker thread after the
    // job has ended without being stopped, also when its sound failed.
    void play(std::string text, double wpm = 15, std::optional<double> fwpm = std::nullopt,
              double freq = 600, double volume = 0.6, std::function<void()> on_done = {},
              std::string tag = "rx");

    // Drops queued jobs and cuts off the one playing; with a tag only jobs carrying it.
    void stop(const std::optional<std::string>& tag = std::nullopt);

    void sidetone_prepare(double freq = 600, double volume = 0.6);
    void sidetone_on(double freq = 600, double volume = 0.6);
    void sidetone_off();
    // Hands a key to the stream's callback (nullptr takes it back); false when the player
    // has no stream, and the key must keep time by itself. It must outlive the player.
    bool set_keying(BlockKeying* keying);

    // Stops everything, closes the stream and deletes the temporary folder. Waits for the
    // worker to leave the job it cuts off, so nothing touches the folder afterwards.
    void close();

    // "fast (PortAudio)", "slow (PlaySound)" or "none"; shown after "Sidetone: ".
    const std::string& sidetone_backend() const { return _sidetone_backend; }

    // The private temporary folder of the message files; empty when none could be made.
    const std::filesystem::path& tmp() const { return _tmp; }

    // Why the player makes no sound now, or empty when it has sound. Any thread.
    std::string no_sound() const;

private:
    void _worker();
    void _halt() noexcept;
    void _done(const Job& job) noexcept;

    std::string _no_sound;
    const std::filesystem::path _tmp;
    std::unique_ptr<AudioBackend> _backend;
    std::string _sidetone_backend;

    // Taking a job, clearing _stop and setting _cur_tag happen as one step under this lock,
    // and stop() decides and halts under it, so a stop reaches exactly the job it found.
    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<Job> _q;
    std::optional<std::string> _cur_tag;
    bool _closed = false;
    std::atomic<bool> _stop{false};  // read without the lock while a job plays
    // The next message starts no earlier: a word space after the last one ended, so that
    // messages queued back to back do not read as one.
    std::chrono::steady_clock::time_point _next_start{};

    std::thread _worker_thread;
};

}  // namespace cw
