// Operations of the area still to come: link control. Until it lands (in its own source
// file, replacing the entries here) its controls are present and do nothing.
#include "app/app.h"

namespace vandrel {

void App::_link_changed(bool) {}
void App::_connect_toggle() {}
void App::_connect() {}
void App::_set_radio_name() {}
void App::_on_connected(const std::shared_ptr<CWMeshTransport>&) {}
void App::_on_conn_error(const std::string&) {}
void App::_on_health(const std::shared_ptr<CWMeshTransport>&, bool) {}
void App::_on_lost(const std::string&) {}
void App::_on_renamed(const std::shared_ptr<CWMeshTransport>&, bool, const std::string&) {}

}  // namespace vandrel
