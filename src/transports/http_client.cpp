/*
 * Percent-encodes text for URLs and form bodies.
 */
#include "transports/http_client.h"

namespace mesh_sync {

std::string _url_quote(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '_' || byte == '.' ||
                           byte == '-' || byte == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            // The high nibble, then the low one: a space (0x20) gives "%20" and "/" gives "%2F".
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace mesh_sync
