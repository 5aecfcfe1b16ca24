#pragma once
// The few primitives Vandrel needs, each a plain function on bytes: the hashes, HMAC, AES
// block encryption, random bytes and Ed25519 signing. OpenSSL does the work on Linux,
// Windows' own CNG on Windows; both pass the same test vectors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace crypto {

using Bytes = std::vector<std::uint8_t>;
using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;
using Aes128Key = std::array<std::uint8_t, 16>;
using Ed25519Seed = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

inline constexpr std::size_t AES_BLOCK = 16;

// Every function throws std::runtime_error when the platform's library fails.
Sha1Digest sha1(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha512Digest sha512(std::span<const std::uint8_t> data);
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// AES-128 in ECB mode, no padding: `input` is whole blocks (a partial block at the end is
// ignored).
Bytes aes128_ecb_encrypt(const Aes128Key& key, std::span<const std::uint8_t> input);
Bytes aes128_ecb_decrypt(const Aes128Key& key, std::span<const std::uint8_t> input);

// From the system's cryptographic random source.
void random_bytes(std::span<std::uint8_t> out);

Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed);
Ed25519Signature ed25519_sign(const Ed25519Seed& seed, std::span<const std::uint8_t> message);

}  // namespace crypto
