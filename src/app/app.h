#pragma once
// The main window's controller. App wires the settings, the player, the decoder, the radio
// link and the widgets together; its operations are split into one source file per area:
//   app_window.cpp     construction, widgets, settings read-back, event pump, close
//   app_receiving.cpp  messages in the Net pane, reveal, replay, playback, STOP AUDIO
//   app_sending.cpp    sending the message box, loopback, radio pieces, BREAK
//   app_pieces.cpp     what became of each sent piece: its Net line's state, resending
//   app_keying.cpp     key input from the three keying sources, lamp, sidetone
//   app_timing_bar.cpp decoded text into the message box, the timing bar
//   app_link.cpp       the Link row: link choice, status, connecting, disconnecting
//   app_link_watch.cpp health check, link loss and the alert
//   app_rename.cpp     SET RADIO NAME
// Every operation runs on the window thread; other threads only post to ui_q.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/constants.h"
#include "app/key_repeat.h"
#include "app/modes.h"
#include "app/settings.h"
#include "app/timing_bar.h"
#include "app/ui_queue.h"
#include "keying/keyer.h"
#include "radio/repeat_filter.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace cw {
class Decoder;
class PaddleKeying;
class Player;
}  // namespace cw

namespace vandrel {

class BarCanvas;
class CWMeshTransport;
class FreeSpinBox;
class Lamp;
class NetPane;
struct AppTestAccess;
struct PanePart;

struct MessageRecord {
    std::string sender;
    std::string text;
    bool revealed = false;
};

// What became of a piece of a sent message, shown by the first word of its "sent" line.
enum class PieceState { sending, sent, not_sent, cancelled, not_confirmed };

class App : public QObject {
    Q_OBJECT
public:
    // Builds the window inside `root` around the player (see start_player).
    App(QWidget& root, std::unique_ptr<cw::Player> player_);
    ~App() override;

    // Shows one message in the Net pane and plays it per the receive mode. The finish
    // action runs on the window thread once it has played (at once in "Text" mode).
    void on_message(const std::string& sender, const std::string& text, bool loopback = false,
                    const std::string& tag = "rx", std::function<void()> on_finished = {});

    // The fallback-folder warning dialog.
    static void _warn_fallback(QWidget& root);

    QWidget* root;
    Settings cfg;
    std::shared_ptr<UiQueue> ui_q;
    // The paddle keyer; before the player, so that it outlives the stream that works it.
    std::unique_ptr<cw::PaddleKeying> paddles;
    std::unique_ptr<cw::Player> player;
    std::unique_ptr<cw::Decoder> decoder;
    std::shared_ptr<CWMeshTransport> link;
    // Seconds on a monotonic clock for key times and the decoder; steady_clock when empty.
    // Tests drive keying time through it.
    std::function<double()> clock;

    bool key_is_down = false;
    // Which Control keys hold a straight key down (1 left, 2 right).
    unsigned ctrl_held = 0;
    // When the keyer's element sounding now began.
    std::optional<double> _keyer_down_at;
    bool spoiled = false;
    std::vector<BarElement> bar_elems;
    std::string bar_letter;
    std::optional<double> bar_down_at;
    std::vector<MessageRecord> msgs;
    int tx_outstanding = 0;
    std::vector<QPointer<QTimer>> tx_after;
    bool connecting = false;
    bool auto_connecting = false;
    int health_fails = 0;
    bool health_busy = false;
    bool alert_on = false;
    bool alert_phase = false;
    QColor lbl_link_bg;
    QColor lbl_link_fg;
    // Period of the link's health check; tests shorten it.
    int health_ms = HEALTH_MS;
    // Shows a modal dialog titled APP_TITLE and gives true for Yes to a question; the
    // toolkit's dialogs when empty. Tests answer here so that nothing blocks.
    enum class Dialog { info, error, question };
    std::function<bool(Dialog kind, const QString& text)> show_dialog;

    // Controls; each holds its own value (the call sign, link, address, channel, the five
    // numbers, the two choices, the two check boxes and the message box).
    QLineEdit* v_call = nullptr;
    QPushButton* btn_name = nullptr;
    QComboBox* v_link = nullptr;
    QLineEdit* ent_addr = nullptr;
    QLineEdit* ent_chan = nullptr;
    QPushButton* btn_conn = nullptr;
    QLabel* lbl_link = nullptr;
    FreeSpinBox* v_wpm = nullptr;
    FreeSpinBox* v_fwpm = nullptr;
    FreeSpinBox* v_tone = nullptr;
    FreeSpinBox* v_vol = nullptr;
    FreeSpinBox* v_gap = nullptr;
    QComboBox* v_rx = nullptr;
    QComboBox* v_key = nullptr;
    QComboBox* v_keyer = nullptr;
    QCheckBox* v_swap = nullptr;
    QCheckBox* v_bar = nullptr;
    QCheckBox* v_debug = nullptr;
    NetPane* txt = nullptr;
    QGroupBox* net_box = nullptr;  // the Net pane's frame, whose title counts what waits
    Lamp* lamp = nullptr;
    QLabel* lbl_pattern = nullptr;
    QLabel* lbl_speed = nullptr;
    QLabel* lbl_vail = nullptr;
    QLabel* keypad = nullptr;
    QLabel* lbl_side = nullptr;
    QLabel* lbl_no_sound = nullptr;
    QWidget* bar_frame = nullptr;
    BarCanvas* bar = nullptr;
    QLineEdit* ent = nullptr;
    QPushButton* btn_send = nullptr;
    QPushButton* btn_clear = nullptr;
    QPushButton* btn_stop = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct AppTestAccess;

    // Window and pump.
    void _build();
    QWidget* _call_row();
    QWidget* _link_frame();
    QWidget* _rx_frame();
    QWidget* _tx_frame();
    QWidget* _net_frame();
    QWidget* _hint_row();
    QWidget* _key_row();
    QWidget* _bar_row();
    QWidget* _send_row();
    FreeSpinBox* spin(QGridLayout* grid, int column, const QString& label, double low, double high,
                      double step = 1);
    QComboBox* combo(QGridLayout* grid, int column, const QString& label, const QStringList& values,
                     int width, int row = 0);
    static double _num(const FreeSpinBox* variable, double def, double low, double high);
    void _settings_changed();
    void _debug(const std::string& msg);
    void _tick();
    void _show_no_sound();
    void _handle(UiEvent& event);
    void _close();
    double _now() const;

    // Receiving, display and replay.
    QString _body(std::size_t n) const;
    void _reveal(std::size_t n);
    void _replay(std::size_t n);
    void _play(const std::string& text, std::function<void()> on_done = {},
               const std::string& tag = "rx");
    // Message n is queued on the player (played in queueing order) or has finished playing;
    // the line playing now is marked and the Net title counts those waiting.
    void _queue_message(std::size_t n, const std::string& tag);
    void _message_played(std::size_t n);
    // Stopped on the player: the messages with this tag, or all.
    void _drop_queued(const std::optional<std::string>& tag);
    void _show_queue();
    static QString _ts();
    void _append(const std::vector<PanePart>& parts);
    void _stop_audio();

    // Sending.
    std::string _callsign() const;
    void _send();
    void _mesh_send(const std::string& chunk, unsigned round, int piece);
    void _resend(int piece);

    void _piece_state(int piece, PieceState state, const std::string& why = {});
    // The transport's outcome of a radio piece it was handed.
    void _on_piece_outcome(const CWMeshTransport* transport, const std::string& chunk, bool sent,
                           const std::string& why);
    // The link goes: its pieces not yet confirmed may or may not have gone on air.
    void _pieces_unconfirmed(const CWMeshTransport* transport);
    // BREAK: pieces not yet handed over never go.
    void _pieces_cancelled();
    void _loopback(const std::string& sender, const std::string& chunk, unsigned round);
    void _clear_send();
    void _set_clear_face(const QString& text, void (App::*action)());
    void _begin_send();
    void _tx_piece_done(unsigned round);
    void _end_send();
    void _break();
    // The "sent" line of a piece, "sending" until a radio piece's outcome is known; its text
    // carries the tag "piece<n>" of the number given back.
    int _log_sent(const std::string& sender, const std::string& text, bool radio);

    // Link control.
    void _link_changed(bool save = true);
    void _connect_toggle();
    void _connect();
    void _set_radio_name();
    void _on_connected(const std::shared_ptr<CWMeshTransport>& transport);
    void _on_conn_error(const std::string& error);
    void _on_health(const std::shared_ptr<CWMeshTransport>& transport, bool answered);
    void _on_lost(const std::string& reason);
    void _on_renamed(const std::shared_ptr<CWMeshTransport>& transport, bool ok,
                     const std::string& message);
    void _link_status(const QString& text, const QColor& colour);
    void _show_connected(const CWMeshTransport& transport);
    void _drop_attempt();
    void _disconnect();
    void _lose_link(const std::string& reason);
    void _health_check();
    void _schedule_health_check();
    void _start_alert();
    void _flash();
    void _stop_alert();
    bool _dialog(Dialog kind, const QString& text);

    // The transport of the running connection attempt, and the flag that tells its worker
    // the attempt was given up.
    std::shared_ptr<CWMeshTransport> _attempt;
    std::shared_ptr<std::atomic<bool>> _attempt_dropped;
    // Shared by every connection's transport: a message is shown once, whether it comes live,
    // from the radio's queue after a reconnect, or both.
    std::shared_ptr<RepeatFilter> _repeats = std::make_shared<RepeatFilter>();
    // Each link and each alert gets a new number; a scheduled step of an older one ends.
    unsigned _health_chain = 0;
    // A link was lost and none has come up since: the next one gets a note in the Net pane.
    bool _link_was_lost = false;
    unsigned _flash_chain = 0;

    // Key input.
    friend class KeyRouter;
    void _bind_keys();
    bool _route(QObject* watched, QEvent* event);
    bool _vail_mode() const;
    // The choice boxes hold their modes in enum order.
    LinkKind _link_kind() const;
    RxMode _rx_mode() const;
    KeyInput _key_input() const;
    KeyerChoice _keyer() const;
    bool _paddle_mode() const;
    bool _key_down();
    void _key_up();
    void _key_up(double t);
    void _show_key_down(double t);
    void _show_key_up();
    void _ctrl(cw::Paddle side, bool press);
    void _paddle(cw::Paddle paddle, bool closed);
    // The keyer's elements since the last pump pass, to the decoder, lamp and bar.
    void _take_keyer_elements();
    void _other_key();
    void _side_down();
    void _side_up();
    void _sidetone_on();
    // Space on the key pad, with the event's time stamp for telling auto-repeat apart.
    void _space_down(unsigned long stamp);
    void _space_up(unsigned long stamp);
    // Ends the element of a space release held back once it is due (see KeyRepeat).
    void _settle_space_up(std::optional<double> now = std::nullopt);
    void _mouse_down(Qt::MouseButton button);
    void _mouse_up(Qt::MouseButton button);
    void _apply_key_mode();
    void _pad_focus(bool focused);
    // Lets go of a key whose release will go elsewhere (focus moved, window left, dialog).
    void _release_key();

    // Decoder feedback and timing bar.
    void _apply_bar();
    void _draw_bar();
    void _on_decoded(const std::string& s);
    void _on_element(const std::string& e, double ms, double thresh);
    void _on_letter(const std::string& pattern, const std::string& ch);
    void _on_erase();

    QTimer* _pump = nullptr;
    // Ends with each send state, so pieces of an ended send no longer count.
    unsigned _tx_round = 0;
    bool _closed = false;
    // Every piece sent, by number (in sending order): its text, whether its time came, the
    // transport it was then handed to (none for a loopback piece) and what became of it.
    struct Piece {
        std::string text;
        PieceState state;
        bool handed = false;
        const CWMeshTransport* transport = nullptr;
    };
    std::map<int, Piece> _pieces;
    int _next_piece = 0;
    // The keyer setup last applied: the decoder is set to the keyer's speed, the swap.
    bool _paddles_applied = false;
    bool _swap_applied = false;
    KeyRepeat _space_repeat;
    // Messages queued on the player, the one playing first, with their player tags; and the
    // line marked as playing.
    std::deque<std::pair<std::size_t, std::string>> _queued;
    std::optional<std::size_t> _marked;
};

}  // namespace vandrel
