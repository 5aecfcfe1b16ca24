#include "audio/tone_mixer.h"

#include <algorithm>

namespace cw {

ToneMixer::ToneMixer(int rate) : _rate(rate), _step(1.0 / (0.004 * rate)) {
    // Until the first set_tone the sidetone reads a table of one silent value.
    _table.replace(std::make_unique<ToneTable>(ToneTable{0.0, {0.0}}));
}

void ToneMixer::set_tone(double freq, double volume) {
    const double pitch = snap_pitch(freq);
    {
        std::lock_guard lock(_writers);
        _table.collect();
        if (_freq != pitch) {
            _table.replace(std::make_unique<ToneTable>(make_tone_table(pitch, _rate)));
            _freq = pitch;
        }
    }
    _vol.store(std::clamp(volume, 0.0, 1.0));
}

std::optional<double> ToneMixer::freq() const {
    std::lock_guard lock(_writers);
    return _freq;
}

void ToneMixer::play_samples(std::vector<std::int16_t> samples) {
    std::lock_guard lock(_writers);
    _msg.collect();
    const std::uint32_t id = _issued.load() + 1;
    auto msg = std::make_unique<Message>(Message{std::move(samples), id});
    _issued.store(id);  // msg_done clears before the message can play, let alone end
    _msg.replace(std::move(msg));
}

void ToneMixer::halt() {
    std::lock_guard lock(_writers);
    _msg.collect();
    if (const Message* taken = _msg.replace(nullptr)) signal_done(taken->id);
}

bool ToneMixer::msg_done() const noexcept { return _done.load() >= _issued.load(); }

void ToneMixer::wait_msg_done() const {
    const std::uint32_t want = _issued.load();
    for (std::uint32_t seen = _done.load(); seen < want; seen = _done.load()) _done.wait(seen);
}

// Raises _done to id, never lowers it: a late signal for an older message (the callback
// ending it while a halt already moved on) must not take back the signal of a newer one.
void ToneMixer::signal_done(std::uint32_t id) noexcept {
    std::uint32_t seen = _done.load();
    while (seen < id && !_done.compare_exchange_weak(seen, id)) {
    }
    _done.notify_all();
}

void ToneMixer::render(std::int16_t* out, unsigned long frames) noexcept {
    for (unsigned long done = 0; done < frames;) {
        const unsigned long n = std::min(frames - done, KEYED_CHUNK);
        render_chunk(out + done, n);
        done += n;
    }
    _blocks_done.fetch_add(1);  // last: frees nothing this block read until it has ended
}

void ToneMixer::render_chunk(std::int16_t* out, unsigned long frames) noexcept {
    BlockKeying* keying = _keying.load();
    bool keyed = false;
    if (keying != nullptr) {
        keying->key_block(_ticks, {_keyed.data(), frames});
        keyed = std::find(_keyed.begin(), _keyed.begin() + frames, true) != _keyed.begin() + frames;
    }
    _ticks += static_cast<std::int64_t>(frames);
    const ToneTable& table = *_table.read();
    Message* msg = _msg.read();
    if (msg != nullptr && msg->ended) msg = nullptr;
    const double target = _target.load();
    const double amp = 32767.0 * _vol.load();

    bool ended = false;
    if (_gain == 0.0 && target == 0.0 && !keyed) {
        if (msg != nullptr) {
            ended = render_message(out, frames, false, *msg);
        } else {
            std::fill_n(out, frames, std::int16_t{0});
        }
    } else {
        double gain = _gain;
        std::size_t idx = _idx < table.values.size() ? _idx : 0;
        for (unsigned long k = 0; k < frames; ++k) {
            const double want = keyed && _keyed[k] ? 1.0 : target;
            gain = gain < want ? std::min(gain + _step, want) : std::max(gain - _step, want);
            out[k] = static_cast<std::int16_t>(amp * gain * table.values[idx]);
            if (++idx == table.values.size()) idx = 0;
        }
        _gain = gain;
        _idx = idx;
        if (msg != nullptr) ended = render_message(out, frames, true, *msg);
    }
    if (ended) {
        msg->ended = true;
        signal_done(msg->id);
    }
}

// Copies (idle sidetone) or adds with limiting (sounding sidetone) the message's next
// samples. Returns whether the message ended in this block: a copy ends only on a block it
// could not fill, so a message of whole blocks ends one empty block later.
bool ToneMixer::render_message(std::int16_t* out, unsigned long frames, bool mix,
                               Message& msg) noexcept {
    const std::size_t left = msg.samples.size() - msg.pos;
    const std::size_t n = std::min<std::size_t>(left, frames);
    const std::int16_t* src = msg.samples.data() + msg.pos;
    msg.pos += n;
    if (mix) {
        for (std::size_t k = 0; k < n; ++k) {
            out[k] = static_cast<std::int16_t>(std::clamp(out[k] + src[k], -32768, 32767));
        }
        return msg.pos == msg.samples.size();
    }
    std::copy_n(src, n, out);
    std::fill(out + n, out + frames, std::int16_t{0});
    return left < frames;
}

}  // namespace cw
