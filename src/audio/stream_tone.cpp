#include "audio/stream_tone.h"

#include <portaudio.h>
#ifdef __linux__
#include <pa_linux_alsa.h>
#endif

#include <cstdio>
#include <stdexcept>

namespace cw {
namespace {

void check(PaError err) {
    if (err != paNoError) throw std::runtime_error(Pa_GetErrorText(err));
}

int stream_callback(const void*, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* mixer) {
    static_cast<ToneMixer*>(mixer)->render(static_cast<std::int16_t*>(output), frames);
    return paContinue;
}

// Windows' default MME path adds 50 to 150 ms of buffering; WASAPI's default device does not.
PaDeviceIndex output_device() {
#ifdef _WIN32
    const PaHostApiIndex wasapi = Pa_HostApiTypeIdToHostApiIndex(paWASAPI);
    if (wasapi >= 0) {
        const PaDeviceIndex device = Pa_GetHostApiInfo(wasapi)->defaultOutputDevice;
        if (device != paNoDevice) return device;
    }
#endif
    return Pa_GetDefaultOutputDevice();
}

}  // namespace

StreamTone::StreamTone(double freq, double volume) : ToneMixer(RATE) {
    set_tone(freq, volume);
    check(Pa_Initialize());
    try {
        PaStreamParameters params{};
        params.device = output_device();
        if (params.device == paNoDevice) {
            throw std::runtime_error(std::string(Pa_GetErrorText(paInvalidDevice)) +
                                     " (no default output device)");
        }
        const PaDeviceInfo* device = Pa_GetDeviceInfo(params.device);
        params.channelCount = 1;
        params.sampleFormat = paInt16;
        params.suggestedLatency = device->defaultLowOutputLatency;
        PaStream* stream = nullptr;
        check(Pa_OpenStream(&stream, nullptr, &params, RATE, FRAMES_PER_BUFFER, paNoFlag,
                            stream_callback, static_cast<ToneMixer*>(this)));
        stream_ = stream;
#ifdef __linux__
        // A key press must not wait behind a busy desktop; without the privilege for
        // real-time scheduling PortAudio keeps the normal priority.
        if (Pa_GetHostApiInfo(device->hostApi)->type == paALSA) {
            PaAlsa_EnableRealtimeScheduling(stream, 1);
        }
#endif
        check(Pa_StartStream(stream));

        const PaStreamInfo* info = Pa_GetStreamInfo(stream);
        char text[200];
        std::snprintf(text, sizeof text, "%s on %s, output latency %.1f ms", device->name,
                      Pa_GetHostApiInfo(device->hostApi)->name,
                      info != nullptr ? info->outputLatency * 1000.0 : 0.0);
        description_ = text;
    } catch (...) {
        if (stream_ != nullptr) Pa_CloseStream(stream_);
        stream_ = nullptr;
        Pa_Terminate();
        throw;
    }
}

StreamTone::~StreamTone() { close(); }

void StreamTone::close() noexcept {
    if (stream_ == nullptr) return;
    try {
        halt();
    } catch (...) {
    }
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
    Pa_Terminate();
    stream_ = nullptr;
}

}  // namespace cw
