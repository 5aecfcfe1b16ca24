// App: watching the radio link. The health check pings the radio every health_ms with one
// ping in flight at most; two misses or the transport's own report declare the link lost,
// and a loss raises the alert: a flashing status label and three short beeps.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <exception>

#include "app/app.h"
#include "app/diag.h"
#include "app/free_spin_box.h"
#include "app/link_control.h"
#include "app/net_pane.h"
#include "app/widget_helpers.h"
#include "audio/player.h"
#include "radio/cw_mesh_transport.h"

namespace vandrel {

void App::_schedule_health_check() {
    QTimer::singleShot(health_ms, this, [this, chain = _health_chain] {
        if (chain == _health_chain) {
            _health_check();
        }
    });
}

void App::_health_check() {
    if (!link) {
        return;
    }
    if (!health_busy) {
        health_busy = true;
        run_detached([transport = link, queue = ui_q] {
            bool answered = false;
            try {
                answered = transport->ping();
            } catch (const std::exception& error) {
                diag(std::string("[MESH] health ping failed: ") + error.what());
            }
            queue->post(ui::Health{transport, answered});
        });
    }
    _schedule_health_check();
}

void App::_on_health(const std::shared_ptr<CWMeshTransport>& transport, bool answered) {
    health_busy = false;
    if (transport != link) {
        return;
    }
    if (answered) {
        health_fails = 0;
        return;
    }
    ++health_fails;
    diag("[MESH] health check missed (" + std::to_string(health_fails) + " of " +
         std::to_string(HEALTH_FAILS) + ")");
    if (health_fails >= HEALTH_FAILS) {
        _lose_link("radio stopped answering");
    }
}

void App::_on_lost(const std::string& reason) {
    // A report from a transport let go earlier (disconnected, or replaced by a new link)
    // leaves the current link alone: only a link that has itself dropped is lost.
    if (link && link->lost) {
        _lose_link(reason);
    }
}

void App::_lose_link(const std::string& reason) {
    std::shared_ptr<CWMeshTransport> old = std::move(link);
    link.reset();
    ++_health_chain;
    btn_name->setEnabled(false);
    btn_conn->setEnabled(true);
    btn_conn->setText("CONNECT");
    const QString why = QString::fromStdString(reason);
    _link_status("CONNECTION LOST (" + why + ") - press CONNECT", STATUS_RED);
    _start_alert();
    _append({{_ts() + "  ", {"meta"}}, {"CONNECTION LOST - " + why + "\n", {"meta"}}});
    _link_was_lost = true;
    _pieces_unconfirmed(old.get());
    stop_in_background(std::move(old));
}

void App::_start_alert() {
    if (alert_on) {
        return;
    }
    alert_on = true;
    alert_phase = false;
    player->play("EEE", 20, std::nullopt, 880, _num(v_vol, 60, 5, 100) / 100, {}, "alert");
    ++_flash_chain;
    _flash();
}

void App::_flash() {
    if (!alert_on) {
        return;
    }
    alert_phase = !alert_phase;
    set_background(lbl_link, alert_phase ? STATUS_RED : lbl_link_bg);
    set_text_colour(lbl_link, alert_phase ? QColor("#ffffff") : STATUS_RED);
    QTimer::singleShot(500, this, [this, chain = _flash_chain] {
        if (chain == _flash_chain) {
            _flash();
        }
    });
}

void App::_stop_alert() {
    if (!alert_on) {
        return;
    }
    alert_on = false;
    player->stop("alert");
    set_background(lbl_link, lbl_link_bg);
    set_text_colour(lbl_link, lbl_link_fg.isValid() ? lbl_link_fg : STATUS_GREY);
}

}  // namespace vandrel
