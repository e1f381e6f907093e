/*
 * Checks the request objects the kernel presents to a Limine boot manager: their ids, initial
 * fields, alignment, markers and base revision tag. Most tests read the objects as
 * requests::reset() leaves them. The last one writes the tag words as a boot manager would and
 * asks baseRevisionSupported() for its verdict. The objects are global, so the fixture resets them
 * before and after each test.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "boot/limine/requests.hpp"

namespace {

// Identifiers written out here a second time, independently of the table the
// build generates them from: a slip in either shows up as a mismatch.
constexpr uint64_t PREFIX0 = 0xc7b1dd30df4c8b88ull;
// The two prefix words are common to all the ids in the table below; only the last two words tell
// the requests apart.
constexpr uint64_t PREFIX1 = 0x0a82e883a194f07bull;

template <class R>
std::vector<uint64_t> idOf(const volatile R& r) {
    // Reads the volatile words one at a time into an ordinary vector, which can be compared and
    // put in a set.
    return {r.id[0], r.id[1], r.id[2], r.id[3]};
}

template <class R>
uintptr_t addressOf(const volatile R& r) {
    // Forms the address without reading the object; R may also be an array type, as with the
    // markers.
    return reinterpret_cast<uintptr_t>(&r);
}

class RequestsTest : public ::testing::Test {
  protected:
    void SetUp() override { requests::reset(); }
    // Takes back the tag words that the last test writes.
    void TearDown() override { requests::reset(); }
};

TEST_F(RequestsTest, RequestsCarryThePublishedIdsUnansweredAtRevisionZero) {
    struct Case {
        const char* what;
        std::vector<uint64_t> id;
        uint64_t revision;
        // An untyped pointer, because each request points at its own response type.
        const volatile void* response;
        uintptr_t address;
        uint64_t expected_a, expected_b;
    };
    using namespace requests;
// Expands to the four initialisers id, revision, response and address, in the field order of Case.
// The two expected words follow it by hand.
#define REQUEST(r) idOf(r), r.revision, r.response, addressOf(r)
    const Case cases[] = {
        {"mp", REQUEST(mp_request), 0x95a67b819a1b857eull, 0xa0b61b723b6a73e0ull},
        {"hhdm", REQUEST(hhdm_request), 0x48dcf1cb8ad2b852ull, 0x63984e959a98244bull},
        {"memmap", REQUEST(memmap_request), 0x67cf3d9d378a806full, 0xe304acdfc50c3c62ull},
        {"framebuffer", REQUEST(framebuffer_request), 0x9d5827dcd881dd75ull, 0xa3148604f6fab11bull},
        {"rsdp", REQUEST(rsdp_request), 0xc5e77b6b397e7b43ull, 0x27637845accdcf3cull},
        {"smbios", REQUEST(smbios_request), 0x9e9046f11e095391ull, 0xaa4a520fefbde5eeull},
        {"executable address", REQUEST(executable_address_request), 0x71ba76863cc55f63ull,
         0xb2644a48c516a487ull},
        {"bootloader info", REQUEST(bootloader_info_request), 0xf55038d8e2a1202full,
         0x279426fcf5f59740ull},
        {"module", REQUEST(module_request), 0x3e7e279702be32afull, 0xca1c4f3bd1280ceeull},
        {"stack size", REQUEST(stack_size_request), 0x224ef0460a8e8926ull, 0xe1cb0fc25f46ea3dull},
    };
#undef REQUEST
    // Lives across all the cases, so an id is compared with those of all the requests before it.
    std::set<std::vector<uint64_t>> seen;
    for (const auto& c : cases) {
        const std::vector<uint64_t> expected = {PREFIX0, PREFIX1, c.expected_a, c.expected_b};
        EXPECT_EQ(c.id, expected) << c.what;
        EXPECT_EQ(c.revision, 0u) << c.what;
        EXPECT_EQ(c.response, nullptr) << c.what;
        // The Limine protocol calls for requests on 8-byte boundaries.
        EXPECT_EQ(c.address % 8, 0u) << c.what;
        // A boot manager refuses an image that carries one id twice.
        EXPECT_TRUE(seen.insert(c.id).second) << c.what << " repeats an id";
    }
}

TEST_F(RequestsTest, SettingsOfTheRequestsWithExtraFields) {
    EXPECT_EQ(requests::mp_request.flags, 0u); // no x2APIC
    EXPECT_EQ(requests::stack_size_request.stack_size, 65536u);
    // With a count of zero there is no array to point to, hence the null pointer below.
    EXPECT_EQ(requests::module_request.internal_module_count, 0u);
    EXPECT_EQ(requests::module_request.internal_modules, nullptr);
}

TEST_F(RequestsTest, MarkersAndTagAskForBaseRevisionSix) {
    const uint64_t start[] = {0xf6b8f4b39de7d1aeull, 0xfab91a6940fcb9cfull, 0x785c6ed015d3e316ull,
                              0x181e920a7852b9d9ull};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(requests::requests_start_marker[i], start[i]) << i;
    EXPECT_EQ(requests::requests_end_marker[0], 0xadc0e0531bb10d03ull);
    EXPECT_EQ(requests::requests_end_marker[1], 0x9572709f31764c62ull);
    EXPECT_EQ(requests::base_revision_tag[0], 0xf9562b2d5c95a6c8ull);
    EXPECT_EQ(requests::base_revision_tag[1], 0x6a7b384944536bdcull);
    // Word 2 carries the revision asked for until a boot manager clears it.
    EXPECT_EQ(requests::base_revision_tag[2], 6u);
    for (auto a :
         {addressOf(requests::requests_start_marker), addressOf(requests::base_revision_tag),
          addressOf(requests::requests_end_marker)})
        EXPECT_EQ(a % 8, 0u);
}

TEST_F(RequestsTest, OnlyAClearedThirdTagWordGrantsTheRevision) {
    // After reset() word 2 still holds 6, and any value but zero there means not granted.
    EXPECT_FALSE(requests::baseRevisionSupported()); // no boot manager ran
    // A manager that grants it also reports the revision used in word 1.
    requests::base_revision_tag[1] = 6;
    requests::base_revision_tag[2] = 0;
    EXPECT_TRUE(requests::baseRevisionSupported());
    // One that cannot leaves word 2 as it was, whatever it writes to word 1.
    requests::base_revision_tag[1] = 3;
    requests::base_revision_tag[2] = 6;
    EXPECT_FALSE(requests::baseRevisionSupported());
}

} // namespace
