#pragma once
// Ed25519 signing for Windows, whose CNG has no Ed25519: the curve arithmetic is ours, SHA-512
// comes from crypto::sha512. Not constant-time; it signs only the fake radio's adverts.

#include "crypto/crypto.h"

namespace crypto::ed25519 {

Ed25519PublicKey public_key(const Ed25519Seed& seed);
Ed25519Signature sign(const Ed25519Seed& seed, std::span<const std::uint8_t> message);

}  // namespace crypto::ed25519
