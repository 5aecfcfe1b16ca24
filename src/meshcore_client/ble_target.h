#pragma once
// Which advertising device is the radio wanted on a Bluetooth LE scan.

#include <optional>
#include <string>
#include <string_view>

namespace meshcore {

// Companion radios advertise the name "MeshCore-" + their node name.
inline constexpr std::string_view BLE_NAME_PREFIX = "MeshCore";

struct BleDevice {
    std::string address;  // "AA:BB:..."; empty where the platform hides it (macOS)
    std::string id;       // the platform's identifier where it hides the address
    std::string name;
    bool offers_uart = false;  // advertises the companion (Nordic UART) service
};

// No address: the first companion radio. An address with ':' names the device; one without
// is a part of the advertised name, or the platform's device identifier. Case is ignored.
bool is_wanted_radio(const std::optional<std::string>& address, const BleDevice& device);

}  // namespace meshcore
