// The exit list (atexit.c): atexit's and __cxa_atexit's registrations in
// one list, run last first, past its static table into chunks from the
// heap, and refused only when the heap has no room. The host build has no
// exit; the tests run the list through the hook exit calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vl.hpp"

// exit.c's hook, which atexit.c sets on the first registration.
extern "C" void (*vorn_exit_handlers)(void);
void (*vorn_exit_handlers)(void) = nullptr;

namespace {

// The ids of the handlers in the order they ran: a __cxa_atexit handler's
// argument points at its id, an atexit handler is one of PLAIN_KINDS
// functions with the ids -1, -2, ...
std::vector<int> ran;

void withArg(void* id) { ran.push_back(*static_cast<int*>(id)); }

constexpr int PLAIN_KINDS = 3;
template <int K>
void plain() {
    ran.push_back(-K - 1);
}
void (*const plains[PLAIN_KINDS])() = {plain<0>, plain<1>, plain<2>};

// A heap region of the test's own, 16-byte aligned.
class Region {
  public:
    explicit Region(size_t bytes) : bytes_(bytes + 16) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(bytes_.data());
        vorn_heap_init(bytes_.data() + (16 - p % 16) % 16, bytes);
    }

  private:
    std::vector<unsigned char> bytes_;
};

// Runs the list as exit does; it is empty again afterwards.
void runExitList() {
    ran.clear();
    ASSERT_NE(vorn_exit_handlers, nullptr);
    vorn_exit_handlers();
}

// Registers the handler for id: atexit's when id is negative.
int registerId(int* id) {
    return *id < 0 ? vl_atexit(plains[-*id - 1]) : vl___cxa_atexit(withArg, id, nullptr);
}

TEST(ExitList, AThousandInterleavedRunInReverseOrder) {
    Region heap(1 << 20);
    struct Case {
        const char* name;
        int count;
        int plain_every; // every n-th registration is atexit's (0: none)
    } const cases[] = {
        {"within the static table", 32, 4},        {"one past it", 33, 0},
        {"a thousand, destructors only", 1000, 0}, {"a thousand, every seventh atexit's", 1000, 7},
        {"a thousand, atexit only", 1000, 1},
    };
    for (const Case& c : cases) {
        std::vector<int> ids(c.count);
        std::vector<int> expected;
        for (int i = 0; i < c.count; ++i) {
            ids[i] = c.plain_every != 0 && i % c.plain_every == 0 ? -(i % PLAIN_KINDS) - 1 : i;
            ASSERT_EQ(registerId(&ids[i]), 0) << c.name << ": registration " << i;
            expected.insert(expected.begin(), ids[i]);
        }
        runExitList();
        EXPECT_EQ(ran, expected) << c.name;
        const heap_report r = vorn_heap_check();
        EXPECT_EQ(r.fault, nullptr) << c.name;
        EXPECT_EQ(r.blocks, r.free_blocks) << c.name << ": a chunk was not given back";
    }
}

// A handler that registers two more while the list runs, when the newest
// block is full: they go into a new chunk and run next, before the older
// ones.
int nested_ids[2] = {1000, 1001};
void registersTwo(void* id) {
    ran.push_back(*static_cast<int*>(id));
    EXPECT_EQ(vl___cxa_atexit(withArg, &nested_ids[0], nullptr), 0);
    EXPECT_EQ(vl_atexit(plain<0>), 0);
    EXPECT_EQ(vl___cxa_atexit(withArg, &nested_ids[1], nullptr), 0);
}

TEST(ExitList, HandlersRegisteredWhileRunningRunNext) {
    Region heap(1 << 16);
    for (int full : {32, 96, 97}) {
        std::vector<int> ids(full);
        for (int i = 0; i < full - 1; ++i) {
            ids[i] = i;
            ASSERT_EQ(vl___cxa_atexit(withArg, &ids[i], nullptr), 0);
        }
        ids[full - 1] = full - 1;
        ASSERT_EQ(vl___cxa_atexit(registersTwo, &ids[full - 1], nullptr), 0);
        runExitList();
        std::vector<int> expected = {full - 1, 1001, -1, 1000};
        for (int i = full - 2; i >= 0; --i) {
            expected.push_back(i);
        }
        EXPECT_EQ(ran, expected) << full << " registered before exit";
    }
}

TEST(ExitList, RefusedOnlyWhenTheHeapHasNoRoomForAChunk) {
    Region heap(256); // less than one chunk
    std::vector<int> ids(40);
    for (int i = 0; i < 32; ++i) {
        ids[i] = i % 2 == 0 ? i : -1;
        ASSERT_EQ(registerId(&ids[i]), 0) << "registration " << i;
    }
    ids[32] = 32;
    EXPECT_NE(vl___cxa_atexit(withArg, &ids[32], nullptr), 0);
    EXPECT_NE(vl_atexit(plain<1>), 0);
    runExitList();
    ASSERT_EQ(ran.size(), 32u) << "a refused handler ran, or a registered one did not";
    EXPECT_EQ(ran.front(), -1);
    EXPECT_EQ(ran.back(), 0);
}

} // namespace
