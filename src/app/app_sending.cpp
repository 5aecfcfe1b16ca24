// App: sending the message box. The text is normalised, split into chunks, written into the
// Net pane as sent, and then handed to the radio one chunk every CHUNK_GAP_MS, or looped
// straight back as if received. While pieces are outstanding CLEAR becomes BREAK.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "app/app.h"
#include "app/chunks.h"
#include "app/constants.h"
#include "app/diag.h"
#include "app/net_pane.h"
#include "app/radio_chunks.h"
#include "audio/player.h"
#include "keying/decoder.h"
#include "radio/cw_mesh_transport.h"

namespace vandrel {

std::string App::_callsign() const {
    if (link) {
        std::string name = link->node_name();
        if (!name.empty()) {
            return name;
        }
    }
    const QString call = v_call->text().trimmed().toUpper();
    return call.isEmpty() ? "ME" : call.toStdString();
}

void App::_send() {
    const std::string text = ent->text().toUpper().simplified().toStdString();
    if (text.empty()) {
        return;
    }
    const bool offline = _link_kind() == LinkKind::Offline;
    if (!offline && !link) {
        _append({{_ts() + "  ", {"meta"}},
                 {"NOT SENT - not connected.  Press CONNECT first.\n", {"meta"}}});
        return;
    }
    const std::string sender = _callsign();
    _begin_send();
    int k = 0;
    const std::size_t limit = offline ? MAX_CHUNK : radio_chunk_limit(text, link->node_name());
    for (std::string& chunk : split_chunks(text, limit)) {
        const int piece = _log_sent(sender, chunk, !offline);
        ++tx_outstanding;
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this,
                [this, timer, offline, sender, chunk = std::move(chunk), round = _tx_round, piece] {
                    timer->deleteLater();
                    _pieces[piece].handed = true;
                    if (offline) {
                        _loopback(sender, chunk, round);
                    } else {
                        _mesh_send(chunk, round, piece);
                    }
                });
        timer->start(offline ? 400 : k * CHUNK_GAP_MS);
        tx_after.emplace_back(timer);
        ++k;
    }
    _clear_send();
}

void App::_mesh_send(const std::string& chunk, unsigned round, int piece) {
    if (link) {
        _pieces[piece].transport = link.get();
        link->send(chunk);
        if (v_debug->isChecked()) {
            diag("[MESHTX] " + chunk);
        }
    } else {
        _piece_state(piece, PieceState::not_sent, "not connected");
    }
    _tx_piece_done(round);
}

void App::_loopback(const std::string& sender, const std::string& chunk, unsigned round) {
    on_message(sender, chunk, true, "tx", [this, round] { _tx_piece_done(round); });
}

void App::_clear_send() {
    ent->clear();
    decoder->clear();
}

void App::_set_clear_face(const QString& text, void (App::*action)()) {
    btn_clear->disconnect(this);
    btn_clear->setText(text);
    connect(btn_clear, &QPushButton::clicked, this, action);
}

void App::_begin_send() { _set_clear_face("BREAK", &App::_break); }

// Pieces of a send that BREAK or STOP AUDIO has already ended (a radio piece whose timer
// still runs, a playback that finished just before) no longer count.
void App::_tx_piece_done(unsigned round) {
    if (round != _tx_round) {
        return;
    }
    tx_outstanding = std::max(tx_outstanding - 1, 0);
    if (tx_outstanding == 0) {
        _end_send();
    }
}

void App::_end_send() {
    tx_outstanding = 0;
    tx_after.clear();
    ++_tx_round;
    _set_clear_face("CLEAR", &App::_clear_send);
}

void App::_break() {
    for (const QPointer<QTimer>& timer : tx_after) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    player->stop("tx");
    _drop_queued("tx");
    _pieces_cancelled();
    _append({{_ts() + "  ", {"meta"}}, {"BREAK - send cancelled\n", {"meta"}}});
    _end_send();
}

}  // namespace vandrel
