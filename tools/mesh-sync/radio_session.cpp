/*
 * Keeps one MeshCoreTransport usable across losses. Texts sit in _waiting until handed to a live
 * radio, then in _in_flight until on_sent settles them. Each open bumps _generation and tags the
 * transport's callbacks with it, so callbacks from an older transport do nothing. keep_up checks
 * once a second; on loss, _reconnect puts unacknowledged texts back ahead of the waiting ones and
 * retries start with growing waits. stop hands back everything still unconfirmed.
 */
#include "radio_session.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "meshcore/commands.h"

namespace mesh_sync::tool {

// "ble:name" sets the address only when a name follows. "tcp:host:4000" splits at the last colon
// into host and "4000", while "tcp:host" with no colon keeps the default TCP port. Any other value
// is a serial port.
MeshCoreOptions radio_options(const std::string& port, int channel) {
    MeshCoreOptions options;
    options.channel = channel;
    if (port.starts_with("ble:")) {
        const std::string name = port.substr(4);
        if (!name.empty()) options.address = name;
    } else if (port.starts_with("tcp:")) {
        const std::string where = port.substr(4);
        const auto colon = where.rfind(':');
        options.tcp_host = where.substr(0, colon);
        if (colon != std::string::npos) options.tcp_port = where.substr(colon + 1);
    } else {
        options.port = port;
    }
    return options;
}

RadioSession::RadioSession(MeshCoreOptions options, LineCallback on_receive, Prepare prepare)
    : _options(std::move(options)),
      _on_receive(std::move(on_receive)),
      _prepare(std::move(prepare)) {}

RadioSession::~RadioSession() { stop(); }

std::size_t RadioSession::max_line_bytes() const {
    std::lock_guard lock(_mutex);
    // With no transport yet, the budget comes from radio_text_budget with default options.
    return _radio ? _radio->max_line_bytes() : meshcore::radio_text_budget({});
}

bool RadioSession::up() const {
    std::lock_guard lock(_mutex);
    return _up;
}

std::unique_ptr<MeshCoreTransport> RadioSession::_open() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(_mutex);
        // The generation is fixed before the transport exists, so each callback it installs
        // compares against this open.
        generation = ++_generation;
    }
    auto radio = std::make_unique<MeshCoreTransport>(_options);
    radio->on_receive = _on_receive;
    radio->on_sent = [this, generation](const std::string& text, bool sent,
                                        const std::string& why) {
        _on_sent(generation, text, sent, why);
    };
    radio->on_link_lost = [this, generation](const std::string& reason) {
        _on_lost(generation, reason);
    };
    // prepare runs on every open, including reconnects, and always before start.
    if (_prepare) _prepare(*radio);
    radio->start();  // throws; the transport goes with the exception
    return radio;
}

void RadioSession::start() {
    auto radio = _open();
    {
        std::lock_guard lock(_mutex);
        _radio = std::move(radio);
        _up = true;
        _lost = false;
    }
    // Texts queued while down go out once the new transport is in place.
    _hand_waiting();
}

void RadioSession::start_or_wait() {
    try {
        start();
    } catch (const std::exception& error) {
        {
            std::lock_guard lock(_mutex);
            _up = false;
            // Marking the link lost makes keep_up's next pass reconnect, so a radio that is absent
            // at first is picked up later.
            _lost = true;
        }
        print_line(std::string("radio not there yet: ") + error.what() +
                   "; check-ins are kept for it and go out once it answers");
    }
}

void RadioSession::send(const std::string& text, const std::string& sent_line,
                        const std::string& failed_line) {
    {
        std::lock_guard lock(_mutex);
        _waiting.push_back({text, sent_line, failed_line});
    }
    _hand_waiting();
}

void RadioSession::_hand_waiting() {
    std::vector<std::string> texts;
    std::shared_ptr<MeshCoreTransport> radio;
    {
        std::lock_guard lock(_mutex);
        // While down or not yet opened, texts stay in _waiting.
        if (!_up || !_radio) return;
        radio = _radio;
        while (!_waiting.empty()) {
            texts.push_back(_waiting.front().text);
            _in_flight.push_back(std::move(_waiting.front()));
            _waiting.pop_front();
        }
    }
    // Outside the lock: a transport that is down reports the text at once.
    for (const std::string& text : texts) radio->send(text);
}

void RadioSession::_on_sent(std::uint64_t generation, const std::string& text, bool sent,
                            const std::string& why) {
    std::string line;
    {
        std::lock_guard lock(_mutex);
        // A late callback from a replaced or stopped transport is dropped.
        if (generation != _generation) return;
        // Lost with the link: kept for the reconnect.
        if (!sent && (_lost || why == "disconnected" || why == "not connected")) return;
        // Texts are matched by content; of two identical texts in flight, the earlier entry is
        // settled first.
        auto found = std::find_if(_in_flight.begin(), _in_flight.end(),
                                  [&](const Text& entry) { return entry.text == text; });
        if (found == _in_flight.end()) return;
        // A failure reads, e.g., "radio: not sent: X (timeout)". An empty sent_line prints
        // nothing.
        line = sent ? found->sent_line : found->failed_line + " (" + why + ")";
        _in_flight.erase(found);
    }
    if (!line.empty()) print_line(line);
}

void RadioSession::_on_lost(std::uint64_t generation, const std::string& reason) {
    {
        std::lock_guard lock(_mutex);
        // Only the first loss report of a generation prints; later ones find _lost already set.
        if (generation != _generation || _lost) return;
        _lost = true;
        _up = false;
    }
    print_line("radio lost (" + reason + ")");
}

void RadioSession::keep_up(const Pause& pause, const std::function<void()>& tick) {
    // pause returning true means stop. keep_up also returns when _reconnect gives up because a
    // pause was interrupted.
    while (!pause(std::chrono::seconds(1))) {
        bool lost = false;
        {
            std::lock_guard lock(_mutex);
            lost = _lost;
        }
        if (!lost) {
            if (tick) tick();
            continue;
        }
        if (!_reconnect(pause)) return;
    }
}

bool RadioSession::_reconnect(const Pause& pause) {
    std::shared_ptr<MeshCoreTransport> old;
    {
        std::lock_guard lock(_mutex);
        old = std::move(_radio);
        // Texts the lost link never acknowledged go first, in their order.
        _waiting.insert(_waiting.begin(), std::make_move_iterator(_in_flight.begin()),
                        std::make_move_iterator(_in_flight.end()));
        _in_flight.clear();
    }
    // The old transport is released outside the lock; its callbacks take _mutex themselves.
    old.reset();
    auto wait = std::chrono::duration_cast<std::chrono::seconds>(RECONNECT_FIRST_WAIT);
    // A first wait of w gives waits of w, 2w, 4w and so on, capped at RECONNECT_LONGEST_WAIT; an
    // interrupted pause returns false at once.
    for (;;) {
        print_line("radio: reconnecting in " + std::to_string(wait.count()) + " s ...");
        if (pause(wait)) return false;
        try {
            start();
            print_line("radio back");
            return true;
        } catch (const std::exception& error) {
            print_line(std::string("radio: reconnect failed: ") + error.what());
        }
        wait = std::min(wait * 2,
                        std::chrono::duration_cast<std::chrono::seconds>(RECONNECT_LONGEST_WAIT));
    }
}

std::vector<std::string> RadioSession::unconfirmed() const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> texts;
    // In-flight texts come first, then waiting ones, in the order they were handed on.
    for (const auto* queue : {&_in_flight, &_waiting}) {
        for (const Text& text : *queue) texts.push_back(text.text);
    }
    return texts;
}

std::vector<std::string> RadioSession::stop() {
    std::shared_ptr<MeshCoreTransport> radio;
    std::deque<Text> unconfirmed;
    {
        std::lock_guard lock(_mutex);
        radio = std::move(_radio);
        _up = false;
        // Bumping the generation silences callbacks from the transport being stopped, so each
        // unconfirmed text is reported only once, below.
        ++_generation;
        unconfirmed = std::move(_in_flight);
        unconfirmed.insert(unconfirmed.end(), std::make_move_iterator(_waiting.begin()),
                           std::make_move_iterator(_waiting.end()));
        _in_flight.clear();
        _waiting.clear();
    }
    // Stopped outside the lock, since its callbacks lock _mutex.
    if (radio) radio->stop();
    std::vector<std::string> texts;
    for (const Text& text : unconfirmed) {
        print_line(text.failed_line + " (stopped before the radio confirmed it)");
        texts.push_back(text.text);
    }
    return texts;
}

}  // namespace mesh_sync::tool
