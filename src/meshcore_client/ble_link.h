#pragma once
// The radio's Bluetooth LE companion link: one frame per write and per notification over the
// Nordic UART service. Qt Bluetooth does the radio work on a Qt thread of its own
// (qt_thread.h); the link's callbacks run on the client's loop, as for every link.
//
// The link must be encrypted and authenticated: the system's Bluetooth agent asks the
// operator for the radio's PIN when it pairs (see docs/bluetooth.md).

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "meshcore_client/ble_radio.h"
#include "meshcore_client/link.h"

namespace meshcore {

// Scans for the radio (ble_target.h says which one), connects and turns notifications on.
// Throws OpenError saying why when that fails, at once when the machine has no adapter.
asio::awaitable<std::shared_ptr<Link>> open_ble_link(std::optional<std::string> address,
                                                     BleOptions options = {});

}  // namespace meshcore
