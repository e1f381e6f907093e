// ctors: a static C++ program whose global objects are built by their
// constructors before main runs (the start file walks .init_array).
#include "vorn.h"

namespace {

int order = 0;

struct Counter {
    int value;
    int rank;
    explicit Counter(int v) : value(v), rank(++order) {}
};

Counter first(41);
Counter second(1);

} // namespace

int main() {
    if (first.value + second.value != 42 || first.rank != 1 || second.rank != 2) {
        vorn_puts("ctors: global constructors did not run in order\r\n");
        return 1;
    }
    vorn_puts("ctors: global constructors ran before main\r\n");
    return 0;
}
