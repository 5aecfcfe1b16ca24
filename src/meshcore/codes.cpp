/*
 * Names the error codes of an ERR frame.
 */
#include "meshcore/codes.h"

#include <array>

namespace meshcore {

std::string_view error_code_string(std::uint8_t code) {
    static constexpr std::array<std::string_view, 6> names = {
        "ERR_CODE_UNSUPPORTED_CMD", "ERR_CODE_NOT_FOUND",     "ERR_CODE_TABLE_FULL",
        "ERR_CODE_BAD_STATE",       "ERR_CODE_FILE_IO_ERROR", "ERR_CODE_ILLEGAL_ARG"};
    // Code 1 maps to slot 0; 0 and anything above 6 give an empty view.
    if (code < 1 || code > names.size()) return {};
    return names[code - 1];
}

}  // namespace meshcore
