/*
 * Formats a time as local calendar time using localtime_r and strftime; the overload with no
 * argument stamps now.
 */
#include "text/time_stamp.h"

namespace text_base {

std::string local_stamp(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char stamp[32];
    // The 19-character stamp fits in 32 bytes.
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(stamp, length);
}

std::string local_stamp() { return local_stamp(std::time(nullptr)); }

}  // namespace text_base
