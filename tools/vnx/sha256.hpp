// SHA-256 (FIPS 180-4): the digests of a package's file list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sha256 {

constexpr std::size_t DIGEST_SIZE = 32;
constexpr std::size_t BLOCK_SIZE = 64;

using Digest = std::array<uint8_t, DIGEST_SIZE>;

// A running hash: feed it bytes in pieces of any size, then take the digest.
class Hasher {
  public:
    Hasher();
    void update(std::string_view bytes);
    // The digest of everything fed; the hasher is spent afterwards.
    Digest finish();

  private:
    void compress(const uint8_t* block);

    uint32_t state_[8];
    uint8_t block_[BLOCK_SIZE];
    std::size_t used_ = 0; // bytes waiting in block_
    uint64_t total_ = 0;   // bytes fed in all
};

Digest of(std::string_view bytes);

// 64 lower-case hexadecimal digits.
std::string hex(const Digest& digest);

} // namespace sha256
