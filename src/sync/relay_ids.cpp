#include "sync/relay_ids.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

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
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 0x0F];
    }
    return {hex.substr(0, 16), hex.substr(32, 32)};
}

std::string relay_url(std::string_view override_url, std::string_view fallback) {
    std::string_view url = text_base::trim(override_url);
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url.empty() ? fallback : url);
}

}  // namespace mesh_sync
