#include "sync/relay_ids.h"

#include "crypto/crypto.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

constexpr std::size_t MAX_NAME = 64;

// The two non-ASCII characters whose lower case is an ASCII letter (KELVIN SIGN gives k,
// LATIN CAPITAL I WITH DOT ABOVE gives i and a combining dot), so that every implementation
// of the rule lands in the same bucket.
std::size_t ascii_lower_case_of(std::string_view rest, char& letter) {
    if (rest.starts_with("\xE2\x84\xAA")) {
        letter = 'k';
        return 3;
    }
    if (rest.starts_with("\xC4\xB0")) {
        letter = 'i';
        return 2;
    }
    return 0;
}

}  // namespace

std::string normalize(std::string_view name) {
    std::string out;
    std::string_view rest = text_base::trim(name);
    while (!rest.empty() && out.size() < MAX_NAME) {
        char letter = 0;
        if (const std::size_t used = ascii_lower_case_of(rest, letter)) {
            out += letter;
            rest.remove_prefix(used);
            continue;
        }
        char c = rest.front();
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
        rest.remove_prefix(1);
    }
    return out;
}

RelayIds relay_ids(std::string_view agency, std::string_view event) {
    const std::string key = normalize(agency);
    const std::string message = normalize(event);
    const crypto::Sha256Digest digest = crypto::hmac_sha256(
        {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()},
        {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : digest) {
        hex += HEX[byte >> 4];
        hex += HEX[byte & 0x0F];
    }
    return {hex.substr(0, 16), hex.substr(32, 32)};
}

std::string relay_url(std::string_view override_url, std::string_view fallback) {
    std::string_view url = text_base::trim(override_url);
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url.empty() ? fallback : url);
}

}  // namespace mesh_sync
