#include <gtest/gtest.h>

#include <string>

#include "tools/vnx/sha256.hpp"

namespace {

// The test vectors of FIPS 180-4's examples: one block, a message whose
// padding needs a second block, and a long message. Each is hashed in one
// piece and in uneven pieces that straddle block boundaries.
TEST(Sha256, StandardVectors) {
    const struct Case {
        const char* what;
        std::string message;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    const std::size_t pieces[] = {1, 63, 64, 65, 7, 1000, 3};
    for (const Case& c : cases) {
        EXPECT_EQ(sha256::hex(sha256::of(c.message)), c.digest) << c.what;

        sha256::Hasher h;
        std::size_t at = 0;
        for (std::size_t i = 0; at < c.message.size(); ++i) {
            const std::size_t n = std::min(pieces[i % std::size(pieces)], c.message.size() - at);
            h.update(std::string_view(c.message).substr(at, n));
            at += n;
        }
        EXPECT_EQ(sha256::hex(h.finish()), c.digest) << c.what << " in pieces";
    }
}

} // namespace
