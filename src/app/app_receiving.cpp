// App: received and looped-back messages in the Net pane, reveal, replay, playback with the
// current audio settings, and STOP AUDIO.
#include <QComboBox>
#include <QGroupBox>
#include <QTime>
#include <algorithm>

#include "app/app.h"
#include "app/constants.h"
#include "app/free_spin_box.h"
#include "app/net_pane.h"
#include "audio/player.h"

namespace vandrel {

namespace {

// Each message's body is tagged with its index in msgs, so reveal and the "playing" look can find
// it in the pane.
QString body_tag(std::size_t n) { return QStringLiteral("body%1").arg(n); }

// "▒" once per two characters of the text, 3 to 24 of them.
QString placeholder(const std::string& text) {
    // Length is counted in code points. For example, 10 characters give 5 blocks, 2 give the
    // minimum of 3, and 100 are capped at 24.
    const auto length = static_cast<qsizetype>(QString::fromStdString(text).toUcs4().size());
    return QString(std::clamp<qsizetype>(length / 2, 3, 24), QChar(0x2592)) + "  (click to reveal)";
}

}  // namespace

// n is the index the new record gets in msgs. In Text mode nothing is queued or played, and
// on_finished runs at once.
void App::on_message(const std::string& sender, const std::string& text, bool loopback,
                     const std::string& tag, std::function<void()> on_finished) {
    const std::size_t n = msgs.size();
    const RxMode mode = _rx_mode();
    const bool reveal_after = mode == RxMode::RevealAfterRx;
    const bool hidden = reveal_after || mode == RxMode::RevealOnClick;
    // A message is stored unrevealed in both reveal modes. Its text stays in msgs and is shown
    // later by _reveal.
    msgs.push_back({sender, text, !hidden});

    QStringList body_tags{body_tag(n)};
    if (hidden) {
        body_tags << "hidden";
    }
    _append({{_ts() + "  ", {"meta"}},
             {QString::fromStdString(sender) + ": ", {"call"}},
             {_body(n), body_tags},
             {loopback ? "   (loopback)\n" : "\n", {"meta"}}});

    if (mode == RxMode::Text) {
        if (on_finished) {
            on_finished();
        }
        return;
    }
    _queue_message(n, tag);
    // Runs on the player's worker thread: it may only post.
    auto done = [this, queue = ui_q, n, reveal_after, on_finished = std::move(on_finished)] {
        queue->post(ui::Call{[this, n] { _message_played(n); }});
        if (reveal_after) {
            queue->post(ui::Reveal{n});
        }
        if (on_finished) {
            queue->post(ui::Call{on_finished});
        }
    };
    _play(text, std::move(done), tag);
}

QString App::_body(std::size_t n) const {
    const MessageRecord& record = msgs.at(n);
    return record.revealed ? QString::fromStdString(record.text) : placeholder(record.text);
}

// Out-of-range or already revealed messages are ignored. Replacing the text drops its "playing"
// look, so that look is put back if this message is the one marked.
void App::_reveal(std::size_t n) {
    if (n >= msgs.size() || msgs[n].revealed) {
        return;
    }
    msgs[n].revealed = true;
    txt->replace_tag(body_tag(n), QString::fromStdString(msgs[n].text));
    if (_marked == n) {
        txt->set_look(body_tag(n), "playing", true);
    }
}

// A replay is queued under "rx", so BREAK, which drops only "tx" entries, leaves it in place.
void App::_replay(std::size_t n) {
    if (n < msgs.size()) {
        _queue_message(n, "rx");
        _play(
            msgs[n].text,
            [this, queue = ui_q, n] { queue->post(ui::Call{[this, n] { _message_played(n); }}); },
            "rx");
    }
}

void App::_queue_message(std::size_t n, const std::string& tag) {
    _queued.emplace_back(n, tag);
    _show_queue();
}

// Only the first entry for n is removed, so a message queued twice by replay needs two finishes to
// clear.
void App::_message_played(std::size_t n) {
    // A message stopped meanwhile is no longer listed.
    const auto found = std::find_if(_queued.begin(), _queued.end(),
                                    [n](const auto& queued) { return queued.first == n; });
    if (found != _queued.end()) {
        _queued.erase(found);
    }
    _show_queue();
}

void App::_drop_queued(const std::optional<std::string>& tag) {
    // With no tag every entry goes; with a tag only the entries carrying that tag go.
    std::erase_if(_queued, [&](const auto& queued) { return !tag || queued.second == *tag; });
    _show_queue();
}

// The front entry counts as playing and gets the highlight. The title counts the rest, so three
// queued entries show "2 waiting to play".
void App::_show_queue() {
    const std::optional<std::size_t> playing =
        _queued.empty() ? std::nullopt : std::optional(_queued.front().first);
    if (_marked != playing) {
        if (_marked) {
            txt->set_look(body_tag(*_marked), "playing", false);
        }
        if (playing) {
            txt->set_look(body_tag(*playing), "playing", true);
        }
        _marked = playing;
    }
    const std::size_t waiting = _queued.empty() ? 0 : _queued.size() - 1;
    net_box->setTitle(waiting == 0 ? QString("Net")
                                   : QString("Net  -  %1 waiting to play").arg(waiting));
}

void App::_play(const std::string& text, std::function<void()> on_done, const std::string& tag) {
    const double wpm = _num(v_wpm, 15, 5, 40);
    const double fwpm = _num(v_fwpm, wpm, 3, 40);
    // A second speed goes to the player only when it is lower than the main speed; otherwise
    // nullopt is passed. Volume is divided by 100.
    player->play(text, wpm, fwpm < wpm ? std::optional<double>(fwpm) : std::nullopt,
                 _num(v_tone, 600, 300, 1200), _num(v_vol, 60, 5, 100) / 100, std::move(on_done),
                 tag);
}

QString App::_ts() { return QTime::currentTime().toString("HH:mm:ss"); }

void App::_append(const std::vector<PanePart>& parts) { txt->append_parts(parts); }

// Any send still outstanding is ended as well, so the BREAK button turns back into CLEAR.
void App::_stop_audio() {
    player->stop();
    _drop_queued(std::nullopt);
    if (tx_outstanding > 0) {
        _end_send();
    }
}

}  // namespace vandrel
