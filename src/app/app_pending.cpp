// Operations of the areas still to come: sending, link control, key input and the timing
// bar. Until each area lands (in its own source file, replacing its entries here) its
// controls are present and do nothing.
#include "app/app.h"

namespace vandrel {

void App::_send() {}
void App::_clear_send() {}
void App::_end_send() {}

void App::_link_changed(bool) {}
void App::_connect_toggle() {}
void App::_connect() {}
void App::_set_radio_name() {}
void App::_on_connected(const std::shared_ptr<CWMeshTransport>&) {}
void App::_on_conn_error(const std::string&) {}
void App::_on_health(const std::shared_ptr<CWMeshTransport>&, bool) {}
void App::_on_lost(const std::string&) {}
void App::_on_renamed(const std::shared_ptr<CWMeshTransport>&, bool, const std::string&) {}

void App::_bind_keys() {}
void App::_apply_key_mode() {}
void App::_pad_focus(bool) {}
void App::_apply_bar() {}
void App::_draw_bar() {}
void App::_on_decoded(const std::string&) {}
void App::_on_element(const std::string&, double, double) {}
void App::_on_letter(const std::string&, const std::string&) {}
void App::_on_erase() {}

}  // namespace vandrel
