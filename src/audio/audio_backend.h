#pragma once
// How the player makes sound: one backend, chosen once when the player is made.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "cw/block_keying.h"

namespace cw {

// One queued message.
struct Job {
    std::string text;
    double wpm = 15;
    std::optional<double> fwpm;
    double freq = 600;
    double volume = 0.6;
    std::function<void()> on_done;
    std::string tag = "rx";
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Worker thread: plays the job until it has sounded, or until `stop` is set and halt()
    // has been called. Throws on failure.
    virtual void play(const Job& job, const std::atomic<bool>& stop) = 0;

    // Any thread: cuts off the message playing now; failures are ignored.
    virtual void halt() noexcept = 0;

    // Window thread.
    virtual void sidetone_prepare(double /*freq*/, double /*volume*/) {}
    virtual void sidetone_on(double /*freq*/, double /*volume*/) {}
    virtual void sidetone_off() {}
    // Lets the stream work the key from its callback; false when there is no stream to.
    virtual bool set_keying(BlockKeying* /*keying*/) { return false; }
    virtual void close() noexcept {}

    // Shown after "Sidetone: ".
    virtual std::string sidetone_backend() const { return "none"; }

    // Any thread: why there is no sound for now, or empty.
    virtual std::string no_sound() const { return {}; }
};

}  // namespace cw
