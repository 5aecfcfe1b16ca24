/*
 * Runs the output stream behind StreamTone. The constructor opens and starts it, then launches a
 * watcher that wakes every 50 ms, or at once on close, and either checks the live stream or tries
 * to reopen a lost one. PortAudio's render callback passes each block to ToneMixer::render, and
 * its finished callback only raises an atomic flag that the watcher reads. A stream counts as
 * healthy while blocks_done keeps advancing. Stalls and losses set the no-sound text under _state
 * and clear _sounding, and while sound is down the watcher halts any message still playing.
 */
#include "audio/stream_tone.h"

#include <portaudio.h>

#include "audio/player_log.h"
#include "audio/quiet_probe.h"
#ifdef __linux__
#include <pa_linux_alsa.h>
#endif
#ifdef _WIN32
#include <pa_win_wasapi.h>
#endif

#include <cstdio>
#include <stdexcept>
#include <string>

namespace cw {

// Static trampolines that get the StreamTone back from PortAudio's user-data pointer; the friend
// declaration lets them reach its private members.
struct StreamCallbacks {
    static int render(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
        static_cast<StreamTone*>(self)->render(static_cast<std::int16_t*>(output), frames);
        // Returning paContinue means the callback itself never ends the stream.
        return paContinue;
    }
    static void finished(void* self) {
        // Runs on a PortAudio thread, so it only sets an atomic, which _check then treats as a
        // loss.
        static_cast<StreamTone*>(self)->_finished_notice.store(true);
    }
};

namespace {

using clock = std::chrono::steady_clock;

// Opens (not starts) the stream on the device; nullptr, with the reason in `error`, if not.
PaStream* open_stream(PaDeviceIndex device, void* host_info, void* self, std::string& error) {
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paInt16;
    // Mono 16-bit output, matching the int16_t buffers that render fills, at the device's default
    // low latency.
    params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowOutputLatency;
    params.hostApiSpecificStreamInfo = host_info;
    PaStream* stream = nullptr;
    const PaError err =
        Pa_OpenStream(&stream, nullptr, &params, StreamTone::RATE, StreamTone::FRAMES_PER_BUFFER,
                      paNoFlag, StreamCallbacks::render, self);
    if (err == paNoError) return stream;
    // Only the text is kept; the caller decides whether to try another device.
    error = Pa_GetErrorText(err);
    return nullptr;
}

std::string describe(PaStream* stream, PaDeviceIndex device) {
    const PaHostApiInfo* host = Pa_GetHostApiInfo(Pa_GetDeviceInfo(device)->hostApi);
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    char text[200];
    std::snprintf(text, sizeof text, "%s on %s, output latency %.1f ms",
                  Pa_GetDeviceInfo(device)->name, host->name,
                  info != nullptr ? info->outputLatency * 1000.0 : 0.0);
    return text;
}

}  // namespace

StreamTone::StreamTone(double freq, double volume) : ToneMixer(RATE) {
    set_tone(freq, volume);
    quiet_sound_library_probes();
    std::string error;
    // The watcher starts only after a successful open, so a throw here leaves no thread behind.
    if (!_open(error)) throw std::runtime_error(error);
    _watcher = std::thread([this] { _watch(); });
}

StreamTone::~StreamTone() { close(); }

bool StreamTone::_open(std::string& error) {
    const PaError init = Pa_Initialize();
    if (init != paNoError) {
        error = Pa_GetErrorText(init);
        return false;
    }
    // The reason reported when no device is found to try; any open attempt overwrites it with
    // PortAudio's own error.
    error = std::string(Pa_GetErrorText(paInvalidDevice)) + " (no default output device)";
    PaDeviceIndex device = paNoDevice;
    PaStream* stream = nullptr;
#ifdef _WIN32
    // Windows' default MME path adds 50 to 150 ms of buffering; WASAPI's does not. Its
    // shared mode runs at the device's own rate, so PortAudio converts ours.
    const PaHostApiIndex wasapi_api = Pa_HostApiTypeIdToHostApiIndex(paWASAPI);
    // A negative index means WASAPI is not available in this PortAudio.
    if (wasapi_api >= 0) {
        device = Pa_GetHostApiInfo(wasapi_api)->defaultOutputDevice;
        PaWasapiStreamInfo wasapi{};
        wasapi.size = sizeof wasapi;
        wasapi.hostApiType = paWASAPI;
        wasapi.version = 1;
        wasapi.flags = paWinWasapiAutoConvert;
        if (device != paNoDevice) stream = open_stream(device, &wasapi, this, error);
    }
#endif
    // Fallback when WASAPI is absent, has no default device or failed to open.
    if (stream == nullptr) {
        device = Pa_GetDefaultOutputDevice();
        if (device != paNoDevice) stream = open_stream(device, nullptr, this, error);
    }
    if (stream == nullptr) {
        // Balances this attempt's Pa_Initialize, so each reopening try starts PortAudio afresh.
        Pa_Terminate();
        return false;
    }
#ifdef __linux__
    // A key press must not wait behind a busy desktop; without the privilege for real-time
    // scheduling PortAudio keeps the normal priority.
    if (Pa_GetHostApiInfo(Pa_GetDeviceInfo(device)->hostApi)->type == paALSA) {
        PaAlsa_EnableRealtimeScheduling(stream, 1);
    }
#endif
    // Cleared before the start, so a notice left over from the previous stream cannot count
    // against this one.
    _finished_notice.store(false);
    PaError err = Pa_SetStreamFinishedCallback(stream, StreamCallbacks::finished);
    if (err == paNoError) err = Pa_StartStream(stream);
    if (err != paNoError) {
        error = Pa_GetErrorText(err);
        Pa_CloseStream(stream);
        Pa_Terminate();
        return false;
    }
    _stream = stream;
    _opened_at = clock::now();
    // Baseline for _check: the stream proves itself alive only when blocks_done moves past this
    // value, and _opened_at starts the SETTLING grace.
    _blocks_seen = blocks_done();
    _last_block = _opened_at;
    std::lock_guard lock(_state);
    _description = describe(stream, device);
    _no_sound.clear();
    // Set last, so a backend sees sound only after the description and the cleared reason are in
    // place.
    _sounding.store(true);
    return true;
}

void StreamTone::_shut() noexcept {
    if (_stream == nullptr) return;
    // Cleared first, so callers stop handing over messages before the stream is torn down.
    _sounding.store(false);
    // Abort, not stop: a stream on a vanished device has nothing left to drain.
    Pa_AbortStream(_stream);
    Pa_CloseStream(_stream);
    Pa_Terminate();
    // Null makes the watcher call _reopen from now on, and makes a repeated _shut do nothing.
    _stream = nullptr;
}

void StreamTone::close() noexcept {
    {
        std::lock_guard lock(_state);
        // Only the first close goes on; the destructor's call after an explicit close returns
        // here.
        if (_closing) return;
        _closing = true;
    }
    _wake.notify_all();
    // Joined before _shut, because after construction _stream belongs to the watcher alone.
    if (_watcher.joinable()) _watcher.join();
    try {
        halt();
    } catch (...) {
    }
    _shut();
}

std::string StreamTone::description() const {
    std::lock_guard lock(_state);
    return _description;
}

std::string StreamTone::no_sound() const {
    std::lock_guard lock(_state);
    return _no_sound;
}

namespace {

std::string seconds_text(clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

}  // namespace

void StreamTone::_set_no_sound(std::string why) {
    std::lock_guard lock(_state);
    _no_sound = std::move(why);
}

void StreamTone::_check() {
    if (_finished_notice.load()) return _lose("the stream stopped");
    const PaError active = Pa_IsStreamActive(_stream);
    // A negative value is a PortAudio error code, zero means stopped and one means running.
    if (active < 0) return _lose(std::string("stream error: ") + Pa_GetErrorText(active));
    if (active == 0) return _lose("the stream stopped");

    const auto now = clock::now();
    // Any new block shows the callback runs; a stall ends here, and its length is measured from
    // the last block before it.
    if (const std::uint64_t blocks = blocks_done(); blocks != _blocks_seen) {
        if (_stalled) {
            player_log("[PLAYER] sound output back after a stall of " +
                       seconds_text(now - _last_block));
            _stalled = false;
            _set_no_sound({});
            _sounding.store(true);
        }
        _blocks_seen = blocks;
        _last_block = now;
        return;
    }
    // A stream that has just been opened may pause while the sound server sets it up.
    if (now - _opened_at < SETTLING) return;
    // Example: with STALL 250 ms and RETRY 2000 ms, 300 ms without a block marks one stall, and
    // 2.1 s closes the stream for reopening.
    const auto quiet = now - _last_block;
    if (quiet > RETRY) return _lose("no audio callback for " + seconds_text(quiet));
    // The _stalled test keeps each stall logged and reported once.
    if (quiet > STALL && !_stalled) {
        // Said at once; reopened only if it does not come back by itself.
        _stalled = true;
        _sounding.store(false);
        _set_no_sound("sound output lost");
        player_log("[PLAYER] sound output stalled (no audio callback for " + seconds_text(quiet) +
                   ")");
    }
}

void StreamTone::_lose(const std::string& reason) {
    _shut();
    _stalled = false;
    _set_no_sound("sound output lost");
    // The first reopening waits a full RETRY after the loss.
    _next_try = clock::now() + RETRY;
    // Cleared so that the first failed reopening after this loss is logged even if it repeats the
    // last error.
    _last_error.clear();
    player_log("[PLAYER] sound output lost (" + reason + "), reopening every " +
               std::to_string(RETRY.count() / 1000) + " s");
}

void StreamTone::_reopen() {
    // Called every 50 ms while no stream exists, so this gate spaces the actual attempts RETRY
    // apart.
    if (clock::now() < _next_try) return;
    std::string error;
    if (!_open(error)) {
        _next_try = clock::now() + RETRY;
        // An identical failure is logged only once, so a missing device does not fill the log
        // every RETRY.
        if (error != _last_error) player_log("[PLAYER] sound output not reopened: " + error);
        _last_error = error;
        return;
    }
    player_log("[PLAYER] sound output back: " + description());
}

void StreamTone::_watch() {
    // The lock is held only while waiting and testing _closing; it is released around the checks
    // because _set_no_sound and description take the same non-recursive mutex.
    std::unique_lock lock(_state);
    while (!_closing) {
        _wake.wait_for(lock, std::chrono::milliseconds(50));
        if (_closing) break;
        lock.unlock();
        // Only this thread changes _stream after construction, so reading it here needs no lock.
        _stream != nullptr ? _check() : _reopen();
        // Nothing plays while the stream is gone or stalled: a message handed over meanwhile
        // ends at once, so that its player goes on instead of waiting for sound to come late.
        if (!_sounding.load() && !msg_done()) halt();
        lock.lock();
    }
}

}  // namespace cw
