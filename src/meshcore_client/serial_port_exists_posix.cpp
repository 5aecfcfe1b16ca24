/*
 * Checks that a serial port's path exists, counting any error as absent.
 */
#include <filesystem>

#include "meshcore_client/serial_link.h"

namespace meshcore {

bool serial_port_exists(const std::string& port) {
    std::error_code ignored;
    return std::filesystem::exists(port, ignored);
}

}  // namespace meshcore
