/*
 * Builds an identity from a 32-byte seed, deriving the Ed25519 public key once in the constructor.
 * The seed comes either from SHA-256 of a text or from random bytes. Signing uses the stored seed.
 */
#include "identity.h"

#include <cstdio>

#include "crypto/crypto.h"
#include "meshcore/channel_crypto.h"

namespace fake_radio {

Identity::Identity(const std::array<std::uint8_t, 32>& seed)
    : _seed(seed), _public_key(crypto::ed25519_public_key(seed)) {}

Identity Identity::from_seed_text(std::string_view text) {
    return Identity(
        meshcore::sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

Identity Identity::random() {
    std::array<std::uint8_t, 32> seed;
    crypto::random_bytes(seed);
    return Identity(seed);
}

Identity::Signature Identity::sign(std::span<const std::uint8_t> message) const {
    return crypto::ed25519_sign(_seed, message);
}

std::string Identity::default_name() const {
    // Eight hex digits plus the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", _public_key[0], _public_key[1],
                  _public_key[2], _public_key[3]);
    return text;
}

}  // namespace fake_radio
