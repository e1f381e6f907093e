// Every static destructor runs at exit, in the reverse order of the
// registrations, C's atexit handlers among them: 80 global objects (more
// than the exit list's static table holds), two atexit handlers and a
// function-local static registered from main. The destructors write down
// their order; the last to run (the first global) checks it and prints the
// verdict, which the host's g++ build of this file prints the same.
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int GLOBALS = 80;
constexpr int LOCAL = 100;
constexpr int FIRST_HANDLER = 101;
constexpr int SECOND_HANDLER = 102;

int ran[GLOBALS + 3];
int ran_count = 0;

void record(int id) {
    if (ran_count < GLOBALS + 3) {
        ran[ran_count] = id;
    }
    ++ran_count;
}

// The order exit must follow: what main registered last first (the second
// handler, the local static, the first handler), then the globals from the
// last constructed to the first.
void check() {
    int expected[GLOBALS + 3] = {SECOND_HANDLER, LOCAL, FIRST_HANDLER};
    for (int i = 0; i < GLOBALS; ++i) {
        expected[3 + i] = GLOBALS - 1 - i;
    }
    if (ran_count != GLOBALS + 3) {
        std::printf("%d of %d destructors and handlers ran\n", ran_count, GLOBALS + 3);
        return;
    }
    for (int i = 0; i < GLOBALS + 3; ++i) {
        if (ran[i] != expected[i]) {
            std::printf("call %d was %d, not %d\n", i, ran[i], expected[i]);
            return;
        }
    }
    std::printf("%d globals, 2 atexit handlers and a local static: all ran in reverse order\n",
                GLOBALS);
}

struct Tracked {
    explicit Tracked(int id) : id(id) {}
    ~Tracked() {
        record(id);
        if (id == 0) {
            check();
        }
    }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    int id;
};

#define TRACKED(n) Tracked g##n(n);
#define TRACKED10(d)                                                                               \
    TRACKED(d##0) TRACKED(d##1) TRACKED(d##2) TRACKED(d##3) TRACKED(d##4) TRACKED(d##5)            \
        TRACKED(d##6) TRACKED(d##7) TRACKED(d##8) TRACKED(d##9)
Tracked g0(0), g1(1), g2(2), g3(3), g4(4), g5(5), g6(6), g7(7), g8(8), g9(9);
TRACKED10(1)
TRACKED10(2)
TRACKED10(3)
TRACKED10(4)
TRACKED10(5)
TRACKED10(6)
TRACKED10(7)

void firstHandler() { record(FIRST_HANDLER); }
void secondHandler() { record(SECOND_HANDLER); }

} // namespace

int main() {
    if (std::atexit(firstHandler) != 0) {
        std::printf("atexit failed\n");
    }
    static Tracked local(LOCAL);
    if (std::atexit(secondHandler) != 0) {
        std::printf("atexit failed\n");
    }
    std::printf("constructed %d, local %d\n", g79.id + 1, local.id);
    return 5;
}
