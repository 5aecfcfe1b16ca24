/*
 * Implements the same interface as the Windows build, on OpenSSL. The hashes use OpenSSL's
 * one-shot functions. AES runs through an EVP cipher context with padding turned off. Ed25519
 * builds an EVP key from the raw 32-byte seed on each call. Every failing step throws
 * std::runtime_error through fail. Contexts and keys sit in unique_ptrs that hold OpenSSL's free
 * functions, so they are released even when an exception leaves.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

#include "crypto/crypto.h"

namespace crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("OpenSSL could not ") + what);
}

Bytes aes128_ecb(const Aes128Key& key, std::span<const std::uint8_t> input, bool encrypt) {
    // Keeps whole blocks only, so 40 bytes are processed as 32.
    input = input.first(input.size() / AES_BLOCK * AES_BLOCK);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Leaves one spare block beyond the input, because EVP_CipherUpdate may write up to a block
    // more than it is given; with padding off, the final call writes nothing.
    Bytes out(input.size() + AES_BLOCK);
    int written = 0;
    int final_written = 0;
    // The chain stops at the first step that fails, and a null context also lands in fail; ctx
    // frees itself as the exception leaves.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final_written) != 1) {
        fail("run AES-128-ECB");
    }
    // Trims the spare block, so the result is exactly as long as the whole-block input.
    out.resize(static_cast<std::size_t>(written + final_written));
    return out;
}

KeyPtr ed25519_key(const Ed25519Seed& seed) {
    // The 32-byte seed is taken as the raw Ed25519 private key; OpenSSL derives the scalar and the
    // public key from it.
    KeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()),
               EVP_PKEY_free);
    if (!key) fail("make an Ed25519 key");
    return key;
}

}  // namespace

Sha1Digest sha1(std::span<const std::uint8_t> data) {
    Sha1Digest digest;
    SHA1(data.data(), data.size(), digest.data());
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    Sha256Digest digest;
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

Sha512Digest sha512(std::span<const std::uint8_t> data) {
    Sha512Digest digest;
    SHA512(data.data(), data.size(), digest.data());
    return digest;
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Sha256Digest digest;
    unsigned int length = 0;
    // OpenSSL refuses a null key pointer, which is what an empty span may hold.
    static constexpr std::uint8_t NO_KEY = 0;
    if (HMAC(EVP_sha256(), key.empty() ? &NO_KEY : key.data(), static_cast<int>(key.size()),
             data.data(), data.size(), digest.data(), &length) == nullptr) {
        fail("compute HMAC-SHA256");
    }
    return digest;
}

Bytes aes128_ecb_encrypt(const Aes128Key& key, std::span<const std::uint8_t> input) {
    return aes128_ecb(key, input, true);
}

Bytes aes128_ecb_decrypt(const Aes128Key& key, std::span<const std::uint8_t> input) {
    return aes128_ecb(key, input, false);
}

void random_bytes(std::span<std::uint8_t> out) {
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) fail("produce random bytes");
}

Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed) {
    Ed25519PublicKey public_key;
    // The length goes in as the buffer's room and comes back as the number of bytes written.
    std::size_t length = public_key.size();
    if (EVP_PKEY_get_raw_public_key(ed25519_key(seed).get(), public_key.data(), &length) != 1) {
        fail("derive an Ed25519 public key");
    }
    return public_key;
}

Ed25519Signature ed25519_sign(const Ed25519Seed& seed, std::span<const std::uint8_t> message) {
    KeyPtr key = ed25519_key(seed);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    Ed25519Signature signature;
    std::size_t length = signature.size();
    // Ed25519 takes no separate digest, so the digest argument is null and the whole message goes
    // through the one-shot EVP_DigestSign.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        fail("sign with Ed25519");
    }
    return signature;
}

}  // namespace crypto
