// App: the Link row. The Link choice, the status label, and connecting and disconnecting the
// radio transport, whose blocking start runs on a worker thread that reports through ui_q.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <exception>
#include <utility>

#include "app/app.h"
#include "app/constants.h"
#include "app/diag.h"
#include "app/link_address.h"
#include "app/link_control.h"
#include "app/net_pane.h"
#include "app/widget_helpers.h"
#include "radio/cw_mesh_transport.h"

namespace vandrel {

namespace {

// Creates, starts and reports one transport. An attempt given up meanwhile reports nothing
// and stops what it started.
void start_worker(std::shared_ptr<CWMeshTransport> transport,
                  std::shared_ptr<std::atomic<bool>> dropped, std::shared_ptr<UiQueue> queue) {
    // run_detached gets its own copies of the transport, the drop flag and the queue, so all three
    // outlive this call. The worker reads the flag atomically, while the UI thread sets it in
    // _drop_attempt.
    run_detached(
        [transport = std::move(transport), dropped = std::move(dropped), queue = std::move(queue)] {
            std::string error;
            try {
                transport->start();
            } catch (const std::exception& failure) {
                error = failure.what();
                // An empty error string means success in the checks below, so an exception with an
                // empty message is given text to keep it counted as a failure.
                if (error.empty()) {
                    error = "unknown error";
                }
            } catch (...) {
                error = "unknown error";
            }
            // A failure is always written to the log, but it is posted only while this attempt is
            // still wanted. A given-up attempt fails silently.
            if (!error.empty()) {
                diag("[MESH] connect failed: " + error);
                if (!*dropped) {
                    queue->post(ui::ConnError{error});
                }
            } else if (*dropped) {
                transport->stop();
            } else {
                // The transport travels in the message, so _on_connected can compare it with
                // _attempt and tell the current attempt from a stale one.
                queue->post(ui::Connected{transport});
            }
        });
}

}  // namespace

// The colour is kept in lbl_link_fg so that _stop_alert can restore it after the flashing has
// overwritten the label's look.
void App::_link_status(const QString& text, const QColor& colour) {
    lbl_link->setText(text);
    lbl_link->setToolTip(text);
    set_text_colour(lbl_link, colour);
    lbl_link_fg = colour;
}

// Choosing Offline stops the alert, gives up any attempt in flight and disconnects any link. Other
// kinds reset the status only when idle, so a "Connecting" or "CONNECTED" status stays as it is.
void App::_link_changed(bool save) {
    const bool offline = _link_kind() == LinkKind::Offline;
    ent_addr->setEnabled(!offline);
    ent_chan->setEnabled(!offline);
    // The button stays disabled while an attempt runs. _on_connected and _on_conn_error enable it
    // again.
    btn_conn->setEnabled(!offline && !connecting);
    if (offline) {
        _stop_alert();
        _drop_attempt();
        if (link) {
            _disconnect();
        }
        _link_status("OFFLINE - loopback (no radio)", STATUS_OFFLINE);
    } else if (!link && !connecting) {
        _link_status("Not connected", STATUS_GREY);
    }
    if (save) {
        _settings_changed();
    }
}

void App::_connect_toggle() {
    if (link) {
        _disconnect();
    } else if (!connecting) {
        _connect();
    }
}

void App::_connect() {
    _stop_alert();
    // The automatic attempt at start-up may come after Offline was chosen.
    if (_link_kind() == LinkKind::Offline) {
        auto_connecting = false;
        return;
    }
    // WiFi and USB need an address. Bluetooth may leave it empty, and then options.address stays
    // unset.
    const QString address = ent_addr->text().trimmed();
    const bool bluetooth = _link_kind() == LinkKind::Bluetooth;
    // Bluetooth: a part of the radio's name or its MAC address; empty takes the first radio.
    if (address.isEmpty() && !bluetooth) {
        auto_connecting = false;
        _link_status("Enter the radio's IP (WiFi) or COM port (USB)", STATUS_RED);
        return;
    }
    mesh_sync::MeshCoreOptions options;
    options.channel = 0;
    options.channel_name = ent_chan->text().trimmed().toStdString();
    if (_link_kind() == LinkKind::WiFi) {
        // An address with no host part is refused here, before any transport exists or the status
        // shows "Connecting".
        TcpAddress tcp = split_tcp_address(address.toStdString());
        if (tcp.host.empty()) {
            auto_connecting = false;
            _link_status("Enter the radio's IP before the colon, e.g. 192.168.1.20:5000",
                         STATUS_RED);
            return;
        }
        options.tcp_host = std::move(tcp.host);
        options.tcp_port = std::move(tcp.port);
    } else if (bluetooth) {
        if (!address.isEmpty()) {
            options.address = address.toStdString();
        }
    } else {
        // Any kind that is neither WiFi nor Bluetooth treats the field as a serial port name.
        options.port = address.toStdString();
    }
    // Settings are saved before the attempt, so the address just typed is kept even if the
    // connection fails.
    _settings_changed();

    // connecting is set before the worker starts. _on_conn_error and _drop_attempt act only while
    // it is true.
    connecting = true;
    btn_conn->setEnabled(false);
    _link_status("Connecting to " +
                     (address.isEmpty() ? QString("the first Bluetooth radio found") : address) +
                     " ...",
                 STATUS_AMBER);

    // The receive, log and loss callbacks run on the transport's threads, so they capture only the
    // queue and post to it.
    auto queue = ui_q;
    _attempt = std::make_shared<CWMeshTransport>(
        std::move(options),
        [queue](const std::string& sender, const std::string& text) {
            queue->post(ui::Rx{sender, text});
        },
        [](const std::string& line) { diag("[MESH] " + line); },
        [queue](const std::string& reason) { queue->post(ui::Lost{reason}); });
    _attempt->raw_debug = v_debug->isChecked();
    _attempt->repeats = _repeats;
    // The raw transport pointer is captured so that _on_piece_outcome matches only pieces handed
    // to this transport. Posting through ui::Call moves the work onto the UI thread.
    _attempt->on_sent = [queue, this, transport = _attempt.get()](
                            const std::string& text, bool sent, const std::string& why) {
        queue->post(ui::Call{
            [this, transport, text, sent, why] { _on_piece_outcome(transport, text, sent, why); }});
    };
    // Each attempt gets a fresh flag, so giving up an old worker never marks a newer attempt as
    // dropped.
    _attempt_dropped = std::make_shared<std::atomic<bool>>(false);
    start_worker(_attempt, _attempt_dropped, ui_q);
}

// After this, a late Connected no longer equals _attempt (now null) and is stopped, and a late
// ConnError is ignored because connecting is false.
void App::_drop_attempt() {
    if (!connecting) {
        return;
    }
    _attempt_dropped->store(true);
    stop_in_background(std::move(_attempt));
    _attempt.reset();
    connecting = false;
    auto_connecting = false;
}

void App::_on_connected(const std::shared_ptr<CWMeshTransport>& transport) {
    if (transport != _attempt) {
        // Its attempt was given up while it was finishing.
        stop_in_background(transport);
        return;
    }
    _attempt.reset();
    connecting = false;
    link = transport;
    btn_conn->setEnabled(true);
    btn_conn->setText("DISCONNECT");
    // Bumping _health_chain makes pending health timers of any earlier link do nothing, so only
    // this link's chain of checks runs.
    health_fails = 0;
    ++_health_chain;
    _schedule_health_check();
    auto_connecting = false;
    btn_name->setEnabled(true);
    _show_connected(*link);
    // The "LINK BACK" line repeats the status text that _show_connected has just set.
    if (_link_was_lost) {
        _link_was_lost = false;
        _append({{_ts() + "  ", {"meta"}}, {"LINK BACK - " + lbl_link->text() + "\n", {"meta"}}});
    }
}

void App::_show_connected(const CWMeshTransport& transport) {
    const std::string named = transport.node_name();
    // An empty node name shows as "?". A non-empty channel_problem turns the status into an
    // amber-style warning instead of green.
    const QString node = named.empty() ? "?" : QString::fromStdString(named);
    if (transport.channel_problem.empty()) {
        _link_status("CONNECTED as " + node + " on '" +
                         QString::fromStdString(transport.channel_label()) +
                         "'  (others see you as " + node + ")",
                     STATUS_GREEN);
    } else {
        _link_status("CONNECTED as " + node +
                         " - WARNING: " + QString::fromStdString(transport.channel_problem),
                     STATUS_WARNING);
    }
}

// Reached only from the worker's ConnError, which is posted only for attempts that were not
// dropped.
void App::_on_conn_error(const std::string& error) {
    if (!connecting) {
        return;  // the attempt was given up
    }
    connecting = false;
    stop_in_background(std::move(_attempt));
    _attempt.reset();
    btn_conn->setEnabled(true);
    btn_conn->setText("CONNECT");
    _link_status("Connect failed: " + QString::fromStdString(error), STATUS_RED);
    // Only a failed automatic start-up attempt raises the alert. A manual attempt just shows the
    // red status.
    if (auto_connecting) {
        auto_connecting = false;
        _start_alert();
    }
}

// link is emptied first, so nothing called afterwards sees the old transport as current. Its
// pieces still "sending" become "not confirmed", and then it is stopped off the UI thread.
void App::_disconnect() {
    std::shared_ptr<CWMeshTransport> old = std::move(link);
    link.reset();
    ++_health_chain;
    btn_name->setEnabled(false);
    btn_conn->setText("CONNECT");
    _link_status("Not connected", STATUS_GREY);
    _pieces_unconfirmed(old.get());
    stop_in_background(std::move(old));
}

}  // namespace vandrel
