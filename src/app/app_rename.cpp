// App: SET RADIO NAME. Renames the radio to the call sign on a worker thread, after asking.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <exception>
#include <tuple>

#include "app/app.h"
#include "app/constants.h"
#include "app/link_control.h"
#include "app/net_pane.h"
#include "radio/cw_mesh_transport.h"

namespace vandrel {

bool App::_dialog(Dialog kind, const QString& text) {
    // _release_key runs before any dialog opens. When the show_dialog hook is set, it replaces the
    // message boxes entirely.
    _release_key();
    if (show_dialog) {
        return show_dialog(kind, text);
    }
    const QString title =
        QString::fromUtf8(APP_TITLE.data(), static_cast<qsizetype>(APP_TITLE.size()));
    switch (kind) {
        case Dialog::info:
            QMessageBox::information(root, title, text);
            // info and error always return false. question returns true only when the user chooses
            // Yes.
            return false;
        case Dialog::error:
            QMessageBox::critical(root, title, text);
            return false;
        case Dialog::question:
            return QMessageBox::question(root, title, text) == QMessageBox::Yes;
    }
    return false;
}

void App::_set_radio_name() {
    if (!link) {
        return;
    }
    // The name is trimmed and upper-cased. An empty name, or one equal to the radio's current
    // name, only shows a notice.
    const QString name = v_call->text().trimmed().toUpper();
    if (name.isEmpty()) {
        _dialog(Dialog::info, "Type a call sign in the Call sign field first.");
        return;
    }
    const QString current = QString::fromStdString(link->node_name());
    if (name == current) {
        _dialog(Dialog::info, "The radio is already named " + name + ".");
        return;
    }
    const QString question = "Rename radio \"" + (current.isEmpty() ? "?" : current) + "\" to \"" +
                             name + "\"?\n\nOther stations will see you as " + name +
                             ".  The radio keeps this name until it is changed again.";
    // The link may have gone while the dialog was open.
    if (!_dialog(Dialog::question, question) || !link) {
        return;
    }
    // The button stays disabled until _on_renamed handles the result for this same transport.
    btn_name->setEnabled(false);
    _settings_changed();
    // The worker owns a copy of the transport. An exception becomes a failed result with its
    // message, so a Renamed message is always posted.
    run_detached([transport = link, queue = ui_q, wanted = name.toStdString()] {
        std::pair<bool, std::string> result;
        try {
            result = transport->set_name(wanted);
        } catch (const std::exception& error) {
            result = {false, std::string("rename failed: ") + error.what()};
        }
        queue->post(ui::Renamed{transport, result.first, result.second});
    });
}

void App::_on_renamed(const std::shared_ptr<CWMeshTransport>& transport, bool ok,
                      const std::string& message) {
    // A result for a transport that is no longer the link is dropped. btn_name then keeps the
    // state that _disconnect or _lose_link gave it.
    if (transport != link) {
        return;
    }
    btn_name->setEnabled(true);
    const QString text = QString::fromStdString(message);
    if (ok) {
        // On success the status is rebuilt from the transport, so it shows the node name the
        // transport now reports.
        _show_connected(*link);
        _append({{_ts() + "  ", {"meta"}}, {"Radio renamed to " + text + "\n", {"meta"}}});
    } else {
        // An unanswered rename re-reads the radio's name: the status shows the one it has.
        _show_connected(*link);
        _dialog(Dialog::error, "Could not rename the radio:\n" + text);
    }
}

}  // namespace vandrel
