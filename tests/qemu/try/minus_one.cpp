// C++ through ./vorn try: a heap object, and an exit code of -1, whose low
// 8 bits (255) become the exit status.
#include <stdio.h>
#include <stdlib.h>

namespace {

struct Counter {
    int n = 0;
    virtual ~Counter() = default;
    virtual int next() { return ++n; }
};

} // namespace

int main(void) {
    Counter* c = new Counter;
    c->next();
    printf("counted %d", c->next()); // no line end: the exit writes it out
    delete c;
    exit(-1);
}
