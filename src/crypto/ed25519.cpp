/*
 * Derives Ed25519 keys and signs without an outside library, in three layers. The first is
 * arithmetic modulo 2^255 - 19 on five 51-bit limbs. The second is points on the twisted Edwards
 * curve in extended coordinates, with 2d and the base point computed once on first use. The third
 * is scalars modulo the group order L. Both public_key and sign expand the seed with SHA-512 into
 * a clamped scalar and a nonce prefix, then multiply the base point and encode the result as 32
 * bytes.
 */
#include "crypto/ed25519.h"

#include <algorithm>

namespace crypto::ed25519 {

namespace {

// ---- The field of integers modulo p = 2^255 - 19, in five limbs of 51 bits.

using u128 = unsigned __int128;
constexpr std::uint64_t MASK = (std::uint64_t{1} << 51) - 1;

struct Fe {
    std::uint64_t v[5] = {};
};

using Le32 = std::array<std::uint8_t, 32>;

Fe fe(std::uint64_t small) { return {{small, 0, 0, 0, 0}}; }

// Pushes each limb's bits above 51 into the next limb. What overflows the top limb counts
// multiples of 2^255 and re-enters limb 0 times 19: a top limb of 2^51 + 3 becomes 3 and adds 19
// to limb 0.
Fe carried(Fe a) {
    for (int i = 0; i < 4; ++i) {
        a.v[i + 1] += a.v[i] >> 51;
        a.v[i] &= MASK;
    }
    a.v[0] += 19 * (a.v[4] >> 51);
    a.v[4] &= MASK;
    a.v[1] += a.v[0] >> 51;
    a.v[0] &= MASK;
    return a;
}

Fe operator+(const Fe& a, const Fe& b) {
    Fe r;
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
    return carried(r);
}

// Adds 2p first so no limb goes below zero.
Fe operator-(const Fe& a, const Fe& b) {
    Fe r;
    // 2p in limbs is 2(2^51 - 19) in the lowest limb and 2(2^51 - 1) in the others, which these
    // constants spell; b's limbs must be carried for this to stay non-negative.
    r.v[0] = a.v[0] + 2 * (MASK - 18) - b.v[0];
    for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + 2 * MASK - b.v[i];
    return carried(r);
}

Fe operator*(const Fe& a, const Fe& b) {
    u128 t[5] = {};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            // 2^255 = 19 modulo p: limbs past the top wrap around times 19.
            if (i + j < 5) {
                t[i + j] += static_cast<u128>(a.v[i]) * b.v[j];
            } else {
                t[i + j - 5] += static_cast<u128>(a.v[i]) * (b.v[j] * 19);
            }
        }
    }
    Fe r;
    u128 carry = 0;
    // Carries down the 128-bit column sums; the carry out of limb 4 counts units of 2^255 and goes
    // back into limb 0 times 19.
    for (int i = 0; i < 5; ++i) {
        t[i] += carry;
        r.v[i] = static_cast<std::uint64_t>(t[i]) & MASK;
        carry = t[i] >> 51;
    }
    const u128 low = r.v[0] + carry * 19;
    r.v[0] = static_cast<std::uint64_t>(low) & MASK;
    r.v[1] += static_cast<std::uint64_t>(low >> 51);
    return carried(r);
}

Le32 to_bytes(const Fe& a) {
    Fe h = carried(carried(a));
    // h is below 2^255 + small; subtracting p once more gives the one representative below p.
    Fe minus_p = h;
    // Adding 19 and carrying computes h + 19. Bit 255 of that sum is set exactly when h is at
    // least p, and then the lower 255 bits are h - p. For example, h = p gives 2^255, which
    // encodes as zero.
    minus_p.v[0] += 19;
    for (int i = 0; i < 4; ++i) {
        minus_p.v[i + 1] += minus_p.v[i] >> 51;
        minus_p.v[i] &= MASK;
    }
    if (minus_p.v[4] >> 51) {
        minus_p.v[4] &= MASK;
        h = minus_p;
    }
    Le32 out{};
    // Packs the 255 value bits little-endian, leaving the top bit of byte 31 zero for encode to
    // use.
    for (int bit = 0; bit < 255; ++bit) {
        if ((h.v[bit / 51] >> (bit % 51)) & 1) out[bit / 8] |= std::uint8_t(1u << (bit % 8));
    }
    return out;
}

// a^e, e given little-endian.
Fe power(const Fe& a, const Le32& e) {
    // Square-and-multiply from the top bit down, always 256 squarings.
    Fe r = fe(1);
    for (int bit = 255; bit >= 0; --bit) {
        r = r * r;
        if ((e[bit / 8] >> (bit % 8)) & 1) r = r * a;
    }
    return r;
}

// p - 2 = 2^255 - 21, (p + 3) / 8 = 2^252 - 2, (p - 1) / 4 = 2^253 - 5.
Le32 all_ones_but(std::uint8_t low, std::uint8_t high) {
    // Each exponent named above is all ones except its lowest and highest byte. For example, p - 2
    // = 2^255 - 21 has a low byte of 256 - 21 = 0xeb and a top byte of 0x7f, since bit 255 is
    // clear.
    Le32 e;
    e.fill(0xff);
    e[0] = low;
    e[31] = high;
    return e;
}

// a^(p-2) is the inverse of any nonzero a; zero maps to zero.
Fe inverse(const Fe& a) { return power(a, all_ones_but(0xeb, 0x7f)); }

bool equal(const Fe& a, const Fe& b) { return to_bytes(a) == to_bytes(b); }

bool odd(const Fe& a) { return to_bytes(a)[0] & 1; }

// ---- Points of -x^2 + y^2 = 1 + d x^2 y^2 in extended coordinates (x = X/Z, y = Y/Z, xy = T/Z).

struct Point {
    Fe x, y, z, t;
};

struct Curve {
    Fe d2;  // 2d, d = -121665 / 121666
    Point base;

    Curve() {
        // Subtracting from zero yields -121665 through the 2p offset in operator-.
        const Fe d = (fe(0) - fe(121665)) * inverse(fe(121666));
        d2 = d + d;
        // The base point: y = 4/5 and the even x.
        const Fe y = fe(4) * inverse(fe(5));
        const Fe yy = y * y;
        const Fe xx = (yy - fe(1)) * inverse(d * yy + fe(1));
        // The square-root candidate is xx^((p+3)/8); when its square comes out as -xx instead,
        // multiplying by sqrt(-1) = 2^((p-1)/4) corrects it.
        Fe x = power(xx, all_ones_but(0xfe, 0x0f));
        if (!equal(x * x, xx)) x = x * power(fe(2), all_ones_but(0xfb, 0x1f));  // times sqrt(-1)
        if (odd(x)) x = fe(0) - x;
        base = {x, y, fe(1), x * y};
    }

    // The unified addition: also right for doubling.
    Point add(const Point& p, const Point& q) const {
        // Addition for a = -1 in extended coordinates, giving X = E·F, Y = G·H, Z = F·G and T =
        // E·H so that xy = T/Z holds.
        const Fe a = (p.y - p.x) * (q.y - q.x);
        const Fe b = (p.y + p.x) * (q.y + q.x);
        const Fe c = p.t * d2 * q.t;
        const Fe zz = p.z * q.z;
        const Fe dd = zz + zz;
        const Fe e = b - a, f = dd - c, g = dd + c, h = b + a;
        return {e * f, g * h, f * g, e * h};
    }

    Point times_base(const Le32& scalar) const {
        // Starts at the neutral point (0, 1) and doubles-and-adds from bit 255 down to bit 0.
        Point r{fe(0), fe(1), fe(1), fe(0)};
        for (int bit = 255; bit >= 0; --bit) {
            r = add(r, r);
            if ((scalar[bit / 8] >> (bit % 8)) & 1) r = add(r, base);
        }
        return r;
    }
};

Le32 encode(const Point& p) {
    // One inversion returns to affine x and y; the encoding is y with the parity of x in the top
    // bit.
    const Fe zi = inverse(p.z);
    Le32 out = to_bytes(p.y * zi);
    out[31] |= static_cast<std::uint8_t>(odd(p.x * zi) << 7);
    return out;
}

const Curve& curve() {
    static const Curve instance;
    return instance;
}

// ---- Scalars modulo the group order L = 2^252 + 27742317777372353535851937790883648493, in
// little-endian 32-bit words.

constexpr std::array<std::uint32_t, 8> ORDER = {0x5cf5d3ed, 0x5812631a, 0xa2f79cd6, 0x14def9de,
                                                0x00000000, 0x00000000, 0x00000000, 0x10000000};

bool at_least_order(const std::array<std::uint32_t, 9>& value) {
    // Compares word by word from the top, with the ninth word compared against zero; equal values
    // return true, so a value equal to L reduces to zero.
    for (std::size_t i = value.size(); i-- > 0;) {
        const std::uint32_t order_word = i < ORDER.size() ? ORDER[i] : 0;
        if (value[i] != order_word) return value[i] > order_word;
    }
    return true;
}

// Any number of words modulo L, one bit at a time: simple and fast enough for a few signatures.
Le32 reduce(std::span<const std::uint32_t> words) {
    std::array<std::uint32_t, 9> rest{};  // below 2L < 2^254 before each subtraction
    // Shifts the number into rest one bit at a time from its top, and subtracts L whenever rest
    // reaches it; because rest is below L before each shift, one subtraction is enough.
    for (std::size_t bit = words.size() * 32; bit-- > 0;) {
        std::uint32_t in = (words[bit / 32] >> (bit % 32)) & 1;
        for (auto& word : rest) {
            const std::uint32_t out = word >> 31;
            word = (word << 1) | in;
            in = out;
        }
        if (!at_least_order(rest)) continue;
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < 9; ++i) {
            const std::int64_t diff =
                std::int64_t{rest[i]} - (i < ORDER.size() ? ORDER[i] : 0) - borrow;
            rest[i] = static_cast<std::uint32_t>(diff);
            borrow = diff < 0 ? 1 : 0;
        }
    }
    Le32 out{};
    for (std::size_t i = 0; i < 32; ++i)
        out[i] = static_cast<std::uint8_t>(rest[i / 4] >> (8 * (i % 4)));
    return out;
}

template <std::size_t N>
std::array<std::uint32_t, N / 4> words_of(std::span<const std::uint8_t, N> bytes) {
    std::array<std::uint32_t, N / 4> words{};
    for (std::size_t i = 0; i < N; ++i) words[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
    return words;
}

// (r + k * a) mod L.
Le32 multiply_add(const Le32& r, const Le32& k, const Le32& a) {
    const auto rw = words_of<32>(r), kw = words_of<32>(k), aw = words_of<32>(a);
    // The schoolbook product k * a fills 16 words; the seventeenth word takes the carry when r is
    // added.
    std::array<std::uint32_t, 17> sum{};
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            const std::uint64_t cell = std::uint64_t{kw[i]} * aw[j] + sum[i + j] + carry;
            sum[i + j] = static_cast<std::uint32_t>(cell);
            carry = cell >> 32;
        }
        sum[i + 8] = static_cast<std::uint32_t>(carry);
    }
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < sum.size(); ++i) {
        const std::uint64_t cell = std::uint64_t{sum[i]} + (i < 8 ? rw[i] : 0) + carry;
        sum[i] = static_cast<std::uint32_t>(cell);
        carry = cell >> 32;
    }
    return reduce(sum);
}

Le32 hash_mod_order(const Sha512Digest& digest) { return reduce(words_of<64>(std::span(digest))); }

struct Expanded {
    Le32 scalar;
    Le32 prefix;
};

Expanded expand(const Ed25519Seed& seed) {
    const Sha512Digest h = sha512(seed);
    Expanded e;
    std::copy_n(h.begin(), 32, e.scalar.begin());
    std::copy_n(h.begin() + 32, 32, e.prefix.begin());
    // Clamping clears the low three bits, making the scalar a multiple of 8, clears bit 255 and
    // sets bit 254.
    e.scalar[0] &= 248;
    e.scalar[31] &= 127;
    e.scalar[31] |= 64;
    return e;
}

Sha512Digest hash_of(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return sha512(joined);
}

}  // namespace

Ed25519PublicKey public_key(const Ed25519Seed& seed) {
    return encode(curve().times_base(expand(seed).scalar));
}

Ed25519Signature sign(const Ed25519Seed& seed, std::span<const std::uint8_t> message) {
    const Expanded e = expand(seed);
    const Le32 public_key = encode(curve().times_base(e.scalar));
    // The nonce r comes from the prefix and the message, so signing the same message twice gives
    // the same signature.
    const Le32 r = hash_mod_order(hash_of({e.prefix, message}));
    const Le32 big_r = encode(curve().times_base(r));
    const Le32 k = hash_mod_order(hash_of({big_r, public_key, message}));
    // The signature is R followed by S = r + k·a mod L.
    const Le32 s = multiply_add(r, k, e.scalar);
    Ed25519Signature signature;
    std::copy(big_r.begin(), big_r.end(), signature.begin());
    std::copy(s.begin(), s.end(), signature.begin() + 32);
    return signature;
}

}  // namespace crypto::ed25519
