// App: what became of each piece of a sent message. Its "sent" line begins with the piece's
// state, "sending" until it is known: "sent" once the radio acknowledged it (a loopback
// piece when it is delivered), "NOT SENT" when it never reached the radio, "cancelled" by
// BREAK, or "not confirmed" when the radio did not answer or the link went before it did,
// so it may or may not have gone on air. The last two can be sent again with a click.
#include "app/app.h"
#include "app/diag.h"
#include "app/net_pane.h"
#include "radio/cw_mesh_transport.h"

namespace vandrel {

namespace {

// The state word and its look in the Net pane.
std::pair<QString, QString> state_word(PieceState state) {
    switch (state) {
        case PieceState::sending:
            return {"sending", "meta"};
        case PieceState::sent:
            return {"sent", "sent"};
        case PieceState::not_sent:
            return {"NOT SENT", "notsent"};
        case PieceState::cancelled:
            return {"cancelled", "meta"};
        case PieceState::not_confirmed:
            return {"not confirmed", "unconfirmed"};
    }
    return {};
}

const std::string LINK_WENT = "the link went before the radio confirmed it";

// The transport's reason in the operator's words.
std::string plain_why(const std::string& why) {
    if (why == "no_event_received" || why == "timeout") return "no answer from the radio";
    if (why == "disconnected") return LINK_WENT;
    return why;
}

bool unknown_outcome(const std::string& why) {
    return why == "no_event_received" || why == "timeout" || why == "disconnected";
}

}  // namespace

int App::_log_sent(const std::string& sender, const std::string& text, bool radio) {
    const int piece = ++_next_piece;
    // Nothing but BREAK keeps a loopback piece from being delivered.
    const PieceState state = radio ? PieceState::sending : PieceState::sent;
    _pieces[piece] = {text, state};
    const QString number = QString::number(piece);
    const auto [word, look] = state_word(state);
    _append({{_ts() + "  ", {"meta"}},
             {word, {look, "state" + number}},
             {"  " + QString::fromStdString(sender) + ": ", {"sent"}},
             {QString::fromStdString(text), {"sent", "piece" + number}},
             {"\n", {"sent"}}});
    return piece;
}

void App::_piece_state(int piece, PieceState state, const std::string& why) {
    const auto found = _pieces.find(piece);
    if (found == _pieces.end() || found->second.state == state) {
        return;
    }
    const PieceState before = found->second.state;
    found->second.state = state;
    const QString number = QString::number(piece);
    const auto [word, look] = state_word(state);
    txt->replace_tag("state" + number, word, {look});
    const QString resend = "resend" + number;
    if (before == PieceState::not_sent || before == PieceState::not_confirmed) {
        txt->replace_tag(resend, "");
    }
    if (state == PieceState::not_sent || state == PieceState::not_confirmed) {
        txt->insert_after_tag(
            "piece" + number,
            {{"  (" + QString::fromStdString(why) + ") - click to resend", {look, resend}}});
        diag("[MESHTX] " + word.toStdString() + " (" + why + "): " + found->second.text);
    }
}

void App::_on_piece_outcome(const CWMeshTransport* transport, const std::string& chunk, bool sent,
                            const std::string& why) {
    // The transport sends in order and reports in order: its oldest open piece with this text.
    for (auto& [piece, out] : _pieces) {
        const bool open =
            out.state == PieceState::sending || out.state == PieceState::not_confirmed;
        if (out.transport != transport || out.text != chunk || !open) {
            continue;
        }
        if (sent) {
            _piece_state(piece, PieceState::sent);
        } else {
            _piece_state(piece,
                         unknown_outcome(why) ? PieceState::not_confirmed : PieceState::not_sent,
                         plain_why(why));
        }
        return;
    }
}

void App::_pieces_unconfirmed(const CWMeshTransport* transport) {
    for (auto& [piece, out] : _pieces) {
        if (transport && out.transport == transport && out.state == PieceState::sending) {
            _piece_state(piece, PieceState::not_confirmed, LINK_WENT);
        }
    }
}

void App::_pieces_cancelled() {
    for (auto& [piece, out] : _pieces) {
        if (!out.handed) {
            _piece_state(piece, PieceState::cancelled);
        }
    }
}

void App::_resend(int piece) {
    const auto found = _pieces.find(piece);
    if (found == _pieces.end() || (found->second.state != PieceState::not_sent &&
                                   found->second.state != PieceState::not_confirmed)) {
        return;
    }
    if (!link) {
        _append({{_ts() + "  ", {"meta"}},
                 {"NOT SENT - not connected.  Press CONNECT first.\n", {"meta"}}});
        return;
    }
    const std::string chunk = found->second.text;
    txt->replace_tag("resend" + QString::number(piece), "  - sent again below",
                     {state_word(found->second.state).second});
    // Settled for good: a late outcome of the first try or another click changes nothing.
    _pieces.erase(found);
    const int again = _log_sent(_callsign(), chunk, true);
    _pieces[again].handed = true;
    _begin_send();
    ++tx_outstanding;
    _mesh_send(chunk, _tx_round, again);
}

}  // namespace vandrel
