#include "identity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "meshcore/channel_crypto.h"

namespace fake_radio {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

KeyPtr private_key(const std::array<std::uint8_t, 32>& seed) {
    KeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()),
               EVP_PKEY_free);
    if (!key) throw std::runtime_error("OpenSSL could not make an Ed25519 key");
    return key;
}

}  // namespace

Identity::Identity(const std::array<std::uint8_t, 32>& seed) : _seed(seed) {
    KeyPtr key = private_key(_seed);
    std::size_t length = _public_key.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), _public_key.data(), &length) != 1) {
        throw std::runtime_error("OpenSSL could not derive an Ed25519 public key");
    }
}

Identity Identity::from_seed_text(std::string_view text) {
    return Identity(
        meshcore::sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

Identity Identity::random() {
    std::array<std::uint8_t, 32> seed;
    if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
        throw std::runtime_error("OpenSSL could not produce random bytes");
    }
    return Identity(seed);
}

Identity::Signature Identity::sign(std::span<const std::uint8_t> message) const {
    KeyPtr key = private_key(_seed);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    Signature signature;
    std::size_t length = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        throw std::runtime_error("OpenSSL could not sign with Ed25519");
    }
    return signature;
}

std::string Identity::default_name() const {
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", _public_key[0], _public_key[1],
                  _public_key[2], _public_key[3]);
    return text;
}

}  // namespace fake_radio
