/*
 * Decides whether a scanned BLE device is the radio wanted, from an optional address the user
 * gave.
 */
#include "meshcore/ble_target.h"

#include <algorithm>
#include <cctype>

namespace meshcore {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

bool is_wanted_radio(const std::optional<std::string>& address, const BleDevice& device) {
    if (!address || address->empty()) {
        return device.offers_uart || device.name.starts_with(BLE_NAME_PREFIX);
    }
    const std::string wanted = lower(*address);
    // A colon marks a device address, which must match whole; other text matches part of the name
    // or the whole id, ignoring case.
    if (wanted.find(':') != std::string::npos) return lower(device.address) == wanted;
    return lower(device.name).find(wanted) != std::string::npos || lower(device.id) == wanted;
}

}  // namespace meshcore
