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

Tracked g0(0), g1(1), g2(2), g3(3), g4(4), g5(5), g6(6), g7(7), g8(8), g9(9);
Tracked g10(10), g11(11), g12(12), g13(13), g14(14), g15(15), g16(16), g17(17), g18(18), g19(19);
Tracked g20(20), g21(21), g22(22), g23(23), g24(24), g25(25), g26(26), g27(27), g28(28), g29(29);
Tracked g30(30), g31(31), g32(32), g33(33), g34(34), g35(35), g36(36), g37(37), g38(38), g39(39);
Tracked g40(40), g41(41), g42(42), g43(43), g44(44), g45(45), g46(46), g47(47), g48(48), g49(49);
Tracked g50(50), g51(51), g52(52), g53(53), g54(54), g55(55), g56(56), g57(57), g58(58), g59(59);
Tracked g60(60), g61(61), g62(62), g63(63), g64(64), g65(65), g66(66), g67(67), g68(68), g69(69);
Tracked g70(70), g71(71), g72(72), g73(73), g74(74), g75(75), g76(76), g77(77), g78(78), g79(79);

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
