/*
 * Matches a scanned device against the wanted address. With none, any device advertising the
 * companion service or the name prefix matches. Otherwise it matches by address, name part or
 * identifier, ignoring case.
 */
#include "meshcore_client/ble_target.h"

#include "text/strings.h"

namespace meshcore {

bool is_wanted_radio(const std::optional<std::string>& address, const BleDevice& device) {
    if (!address || address->empty()) {
        return device.offers_uart || device.name.starts_with(BLE_NAME_PREFIX);
    }
    const std::string wanted = text_base::lower(*address);
    if (wanted.find(':') != std::string::npos) return text_base::lower(device.address) == wanted;
    return text_base::lower(device.name).find(wanted) != std::string::npos ||
           text_base::lower(device.id) == wanted;
}

}  // namespace meshcore
