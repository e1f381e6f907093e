/*
 * Computes SHA-256 over bytes that arrive in pieces. update sends full 64-byte blocks to compress
 * and keeps the rest in block_, finish pads that rest and writes state_ out big-endian, and hex
 * turns the digest into text. Between updates used_ stays below BLOCK_SIZE, which is what gives
 * finish room for its first padding byte. finish changes the state, so each message needs a Hasher
 * of its own, as in of.
 */
#include "tools/vnx/sha256.hpp"

#include <algorithm>
#include <cstring>

namespace sha256 {

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first 64
// primes (FIPS 180-4, 4.2.2).
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the first
// 8 primes (4.2.2 and 5.3.3).
constexpr uint32_t INITIAL[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `n` must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Widening before the shift matters: a plain byte promotes to int, and 0x80 << 24 does not fit
// one. Bytes 12 34 56 78 (hex) give 0x12345678 on any host.
uint32_t loadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

} // namespace

Hasher::Hasher() { std::memcpy(state_, INITIAL, sizeof state_); }

void Hasher::compress(const uint8_t* block) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t)
        w[t] = loadBe32(block + 4 * t);
    // Each further word mixes four earlier ones, the nearest two back, so the words must be filled
    // in rising order.
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + ch + K[t] + w[t];
        const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + maj;
        // The variables shift down by one from the end, so each is read before it is overwritten;
        // `e` and `a` take in the new sums.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The block's result is added to the old state, not stored over it, which chains the blocks
    // together.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Hasher::update(std::string_view bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    total_ += left;
    // A waiting partial block is topped up first, to keep the bytes in order. With 6 bytes
    // waiting, a piece of 60 gives 58 to that block and leaves 2.
    if (used_ > 0) {
        const std::size_t take = std::min(left, BLOCK_SIZE - used_);
        std::memcpy(block_ + used_, p, take);
        used_ += take;
        p += take;
        left -= take;
        if (used_ < BLOCK_SIZE)
            return;
        compress(block_);
        used_ = 0;
    }
    // Full blocks are hashed straight from the caller's memory; only the tail, at most 63 bytes,
    // is copied.
    for (; left >= BLOCK_SIZE; p += BLOCK_SIZE, left -= BLOCK_SIZE)
        compress(p);
    std::memcpy(block_, p, left);
    used_ = left;
}

Digest Hasher::finish() {
    // Padding (5.1.1): one 1 bit, zeros up to 56 bytes into a block, then the
    // message length in bits as a big-endian 64-bit number.
    const uint64_t bits = total_ * 8;
    block_[used_++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message reaches 56 with the marker and fits one
    // block; a 56-byte message reaches 57 and spills into a second.
    if (used_ > BLOCK_SIZE - 8) {
        std::memset(block_ + used_, 0, BLOCK_SIZE - used_);
        compress(block_);
        used_ = 0;
    }
    std::memset(block_ + used_, 0, BLOCK_SIZE - 8 - used_);
    for (int i = 0; i < 8; ++i)
        block_[BLOCK_SIZE - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    compress(block_);

    Digest out;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = static_cast<uint8_t>(state_[i] >> (24 - 8 * k));
    return out;
}

Digest of(std::string_view bytes) {
    Hasher h;
    h.update(bytes);
    return h.finish();
}

std::string hex(const Digest& digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * DIGEST_SIZE);
    for (uint8_t byte : digest) {
        out.push_back(DIGITS[byte >> 4]);
        out.push_back(DIGITS[byte & 0xF]);
    }
    return out;
}

} // namespace sha256
