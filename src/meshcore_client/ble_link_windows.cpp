// Windows: the Bluetooth LE link needs Qt Bluetooth, which the Windows build does not have;
// a "ble:" radio address says so when it is opened.
#include "meshcore_client/ble_link.h"

namespace meshcore {

namespace {

// Refused, so the caller says it at once instead of retrying.
[[noreturn]] void not_built() {
    throw RefusedError(
        "Bluetooth LE radios are not supported by the Windows build; use tcp: or a COM port");
}

}  // namespace

asio::awaitable<std::shared_ptr<Link>> open_ble_link(std::optional<std::string>, BleOptions) {
    not_built();
    co_return nullptr;
}

}  // namespace meshcore
