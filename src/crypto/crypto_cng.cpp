// Windows: CNG (bcrypt.dll) for the hashes, HMAC, AES and random bytes; Ed25519 is ours.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <stdexcept>
#include <string>

#include "crypto/crypto.h"
#include "crypto/ed25519.h"

namespace crypto {

namespace {

// Formats the NTSTATUS as eight hex digits after "0x", so the message names both the failed step
// and CNG's status code.
[[noreturn]] void fail(const char* what, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string("CNG could not ") + what + " (status 0x" + code + ")");
}

// BCRYPT_SUCCESS treats every non-negative status as success; any other status throws through fail
// with the caller's description of the step.
void check(NTSTATUS status, const char* what) {
    if (!BCRYPT_SUCCESS(status)) fail(what, status);
}

// One provider per algorithm for the life of the process: opening one is slow, and CNG
// allows using it from several threads.
class Provider {
public:
    // Throws from the constructor when the provider will not open, so a Provider that exists
    // always holds a usable handle, and the destructor closes it once; that is why copying is
    // deleted.
    Provider(const wchar_t* algorithm, ULONG flags) {
        check(BCryptOpenAlgorithmProvider(&_handle, algorithm, nullptr, flags),
              "open an algorithm");
    }
    ~Provider() { BCryptCloseAlgorithmProvider(_handle, 0); }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return _handle; }

private:
    BCRYPT_ALG_HANDLE _handle = nullptr;
};

// CNG takes non-const pointers for input it does not change.
PUCHAR input(std::span<const std::uint8_t> bytes) {
    return const_cast<PUCHAR>(reinterpret_cast<const UCHAR*>(bytes.data()));
}

// One routine serves plain hashes and HMAC: BCryptHash keys the hash only when the provider was
// opened with the HMAC flag, so the plain digests pass an empty key. N must equal the algorithm's
// digest length.
template <std::size_t N>
std::array<std::uint8_t, N> hash(const Provider& provider, std::span<const std::uint8_t> key,
                                 std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, N> digest;
    check(BCryptHash(provider.get(), input(key), static_cast<ULONG>(key.size()), input(data),
                     static_cast<ULONG>(data.size()), digest.data(), N),
          "hash");
    return digest;
}

struct AesEcbProvider : Provider {
    AesEcbProvider() : Provider(BCRYPT_AES_ALGORITHM, 0) {
        // sizeof counts the terminating null, which the property's byte length has to include.
        static const wchar_t ECB[] = BCRYPT_CHAIN_MODE_ECB;
        // The chaining mode is set on the provider, so every key later generated from it runs in
        // ECB.
        check(BCryptSetProperty(get(), BCRYPT_CHAINING_MODE,
                                reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(ECB)), sizeof ECB, 0),
              "select ECB mode");
    }
};

const Provider& aes_ecb() {
    static const AesEcbProvider provider;
    return provider;
}

Bytes aes128_ecb(const Aes128Key& key, std::span<const std::uint8_t> data, bool encrypt) {
    // Drops any partial trailing block: 40 input bytes become 32, and 15 bytes become an empty
    // input.
    data = data.first(data.size() / AES_BLOCK * AES_BLOCK);
    BCRYPT_KEY_HANDLE handle = nullptr;
    check(BCryptGenerateSymmetricKey(aes_ecb().get(), &handle, nullptr, 0, input(key),
                                     static_cast<ULONG>(key.size()), 0),
          "make an AES key");
    // ECB without padding maps each 16-byte block to one block, so the output is as long as the
    // trimmed input.
    Bytes out(data.size());
    ULONG written = 0;
    // Both functions share one signature, so a single call serves both directions; the null IV and
    // zero flags mean no chaining state and no padding.
    const auto run = encrypt ? BCryptEncrypt : BCryptDecrypt;
    const NTSTATUS status =
        run(handle, input(data), static_cast<ULONG>(data.size()), nullptr, nullptr, 0, out.data(),
            static_cast<ULONG>(out.size()), &written, 0);
    // The key is destroyed before the status is checked, so a failed run does not leave the handle
    // behind.
    BCryptDestroyKey(handle);
    check(status, "run AES-128-ECB");
    out.resize(written);
    return out;
}

}  // namespace

Sha1Digest sha1(std::span<const std::uint8_t> data) {
    static const Provider provider(BCRYPT_SHA1_ALGORITHM, 0);
    return hash<20>(provider, {}, data);
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    static const Provider provider(BCRYPT_SHA256_ALGORITHM, 0);
    return hash<32>(provider, {}, data);
}

Sha512Digest sha512(std::span<const std::uint8_t> data) {
    static const Provider provider(BCRYPT_SHA512_ALGORITHM, 0);
    return hash<64>(provider, {}, data);
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    static const Provider provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    return hash<32>(provider, key, data);
}

Bytes aes128_ecb_encrypt(const Aes128Key& key, std::span<const std::uint8_t> data) {
    return aes128_ecb(key, data, true);
}

Bytes aes128_ecb_decrypt(const Aes128Key& key, std::span<const std::uint8_t> data) {
    return aes128_ecb(key, data, false);
}

void random_bytes(std::span<std::uint8_t> out) {
    // A null algorithm handle together with this flag asks for the system's preferred generator
    // instead of an opened provider.
    check(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG),
          "produce random bytes");
}

// Ed25519 is computed by the in-tree implementation, not by CNG.
Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed) { return ed25519::public_key(seed); }

Ed25519Signature ed25519_sign(const Ed25519Seed& seed, std::span<const std::uint8_t> message) {
    return ed25519::sign(seed, message);
}

}  // namespace crypto
