// The relay's request body parser takes any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relay_api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    relay::parse_send_body(std::string_view(reinterpret_cast<const char*>(data), size), {});
    return 0;
}
