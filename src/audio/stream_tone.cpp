#include "audio/stream_tone.h"

#include <portaudio.h>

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
namespace {

void check(PaError err) {
    if (err != paNoError) throw std::runtime_error(Pa_GetErrorText(err));
}

int stream_callback(const void*, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* mixer) {
    static_cast<ToneMixer*>(mixer)->render(static_cast<std::int16_t*>(output), frames);
    return paContinue;
}

// Opens (not starts) the stream on the device; nullptr, with the reason in `error`, if not.
PaStream* open_stream(PaDeviceIndex device, void* host_info, ToneMixer* mixer, std::string& error) {
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paInt16;
    params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowOutputLatency;
    params.hostApiSpecificStreamInfo = host_info;
    PaStream* stream = nullptr;
    const PaError err =
        Pa_OpenStream(&stream, nullptr, &params, StreamTone::RATE, StreamTone::FRAMES_PER_BUFFER,
                      paNoFlag, stream_callback, mixer);
    if (err == paNoError) return stream;
    error = Pa_GetErrorText(err);
    return nullptr;
}

}  // namespace

StreamTone::StreamTone(double freq, double volume) : ToneMixer(RATE) {
    set_tone(freq, volume);
    quiet_sound_library_probes();
    check(Pa_Initialize());
    try {
        std::string error =
            std::string(Pa_GetErrorText(paInvalidDevice)) + " (no default output device)";
        PaDeviceIndex device = paNoDevice;
        PaStream* stream = nullptr;
#ifdef _WIN32
        // Windows' default MME path adds 50 to 150 ms of buffering; WASAPI's does not. Its
        // shared mode runs at the device's own rate, so PortAudio converts ours.
        const PaHostApiIndex wasapi_api = Pa_HostApiTypeIdToHostApiIndex(paWASAPI);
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
        if (stream == nullptr) {
            device = Pa_GetDefaultOutputDevice();
            if (device != paNoDevice) stream = open_stream(device, nullptr, this, error);
        }
        if (stream == nullptr) throw std::runtime_error(error);
        _stream = stream;
        const PaHostApiInfo* host = Pa_GetHostApiInfo(Pa_GetDeviceInfo(device)->hostApi);
#ifdef __linux__
        // A key press must not wait behind a busy desktop; without the privilege for
        // real-time scheduling PortAudio keeps the normal priority.
        if (host->type == paALSA) PaAlsa_EnableRealtimeScheduling(stream, 1);
#endif
        check(Pa_StartStream(stream));

        const PaStreamInfo* info = Pa_GetStreamInfo(stream);
        char text[200];
        std::snprintf(text, sizeof text, "%s on %s, output latency %.1f ms",
                      Pa_GetDeviceInfo(device)->name, host->name,
                      info != nullptr ? info->outputLatency * 1000.0 : 0.0);
        _description = text;
    } catch (...) {
        if (_stream != nullptr) Pa_CloseStream(_stream);
        _stream = nullptr;
        Pa_Terminate();
        throw;
    }
}

StreamTone::~StreamTone() { close(); }

void StreamTone::close() noexcept {
    if (_stream == nullptr) return;
    try {
        halt();
    } catch (...) {
    }
    Pa_StopStream(_stream);
    Pa_CloseStream(_stream);
    Pa_Terminate();
    _stream = nullptr;
}

}  // namespace cw
