/*
 * Drives both receivers from the same microsecond key events. DecoderReceiver passes the times on
 * in seconds to cw::Decoder and collects its text. LibcwReceiver feeds libcw's global receiver
 * with timevals and polls it for finished characters. key() is the shared loop: it interleaves 20
 * ms polls with the key events and keeps polling 20 s past the last one, so trailing letters and
 * word spaces are flushed.
 */
#include "receivers.h"

#include <libcw.h>
#include <sys/time.h>

#include <string>

#include "cw/morse.h"

namespace cw_bench {

namespace {

constexpr std::int64_t POLL_US = 20000;

timeval to_timeval(std::int64_t us) {
    // Splits microseconds into seconds and microseconds, so 1,060,000 µs becomes {1, 60000}.
    return {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

std::string decoded(const std::string& pattern) {
    const auto& decode = cw::DECODE();
    const auto it = decode.find(pattern);
    // A pattern missing from DECODE is printed as itself in brackets, so it still counts as one
    // printed unit.
    return it != decode.end() ? it->second : "[" + pattern + "]";
}

}  // namespace

DecoderReceiver::DecoderReceiver(double wpm) : _dec(wpm) {
    _dec.on_text = [this](const std::string& s) { printed.push_back(s); };
    _dec.on_erase = [this] { ++erase_signals; };
}

LibcwReceiver::LibcwReceiver(int wpm) {
    // The speed is set with adaptive mode off, and adaptive tracking is then switched on to start
    // from that speed.
    cw_disable_adaptive_receive();
    cw_reset_receive();
    cw_set_receive_speed(wpm);
    cw_enable_adaptive_receive();
}

void LibcwReceiver::key_down(std::int64_t us) {
    // Polling first collects anything libcw finished before this mark starts.
    tick(us);
    if (_letter_printed) {
        // A new mark: the gap was a letter gap, not a word gap.
        cw_clear_receive_buffer();
        _letter_printed = false;
    }
    const timeval tv = to_timeval(us);
    cw_start_receive_tone(&tv);
}

void LibcwReceiver::key_up(std::int64_t us) {
    const timeval tv = to_timeval(us);
    cw_end_receive_tone(&tv);
}

void LibcwReceiver::tick(std::int64_t us) {
    const timeval tv = to_timeval(us);
    char representation[512] = {};
    bool end_of_word = false;
    bool error = false;
    // The poll returns false while no character is complete, so nothing is printed then.
    if (!cw_receive_representation(&tv, representation, &end_of_word, &error)) return;
    // Each letter is printed once; later polls in the same gap only look for the end of the word.
    if (!_letter_printed) {
        const std::string pattern = representation;
        // A dots-only run of at least ERROR_DITS is counted as an erase signal but is still
        // printed.
        if (!error && pattern.size() >= cw::Decoder::ERROR_DITS &&
            pattern.find_first_not_of('.') == std::string::npos) {
            ++erase_signals;  // what the window would take for the erase signal
        }
        printed.push_back(error ? "#" : decoded(pattern));
        _letter_printed = true;
    }
    if (end_of_word) {
        printed.push_back(" ");
        cw_clear_receive_buffer();
        _letter_printed = false;
    }
}

void key(Receiver& receiver, const std::vector<KeyEvent>& events) {
    if (events.empty()) return;
    std::int64_t next_poll = events.front().us;
    for (const KeyEvent& e : events) {
        // Polls fall strictly before each event, at 20 ms steps counted from the first event.
        for (; next_poll < e.us; next_poll += POLL_US) receiver.tick(next_poll);
        if (e.down) {
            receiver.key_down(e.us);
        } else {
            receiver.key_up(e.us);
        }
    }
    const std::int64_t end = events.back().us + 20'000'000;
    for (; next_poll < end; next_poll += POLL_US) receiver.tick(next_poll);
}

}  // namespace cw_bench
