// lc-cxx: a C++ program on the C library: classes with virtual destructors
// deleted through the base, new[] and delete[] of objects, a function-local
// static with a constructor, over-aligned and nothrow new, and a global
// object whose destructor runs at exit. The exit code is the number of
// failed checks.
#include <new>
#include <stdint.h>

#include "lc.h"

namespace {

int failures = 0;
int alive = 0;

void check(bool ok, const char* what) { lc_check("lc-cxx", ok, what, &failures); }

struct Shape {
    Shape() { ++alive; }
    virtual ~Shape() { --alive; }
    virtual int sides() const = 0;
};

struct Triangle : Shape {
    int sides() const override { return 3; }
};

struct Square : Shape {
    explicit Square(int size) : area(new int(size * size)) {}
    ~Square() override { delete area; }
    int sides() const override { return 4; }
    int* area;
};

struct Counted {
    Counted() : value(++made) {}
    ~Counted() { ++destroyed; }
    int value;
    static int made;
    static int destroyed;
};
int Counted::made = 0;
int Counted::destroyed = 0;

struct alignas(64) Wide {
    char bytes[64];
};

int constructed_statics = 0;

struct Registry {
    Registry() : id(++constructed_statics) {}
    int id;
};

// Built on its first call only (through the guard functions).
Registry& registry() {
    static Registry r;
    return r;
}

// Destroyed by exit, after main: its line is the program's last.
struct Farewell {
    ~Farewell() { printf("lc-cxx: global destructor ran at exit\n"); }
} farewell;

} // namespace

int main() {
    Shape* shapes[] = {new Triangle, new Square(5), new Triangle};
    int sides = 0;
    for (Shape* s : shapes) {
        sides += s->sides();
    }
    const bool square_area = *static_cast<Square*>(shapes[1])->area == 25;
    for (Shape* s : shapes) {
        delete s;
    }
    check(sides == 10 && square_area && alive == 0, "virtual destructors through the base");

    Counted* many = new Counted[10];
    const bool in_order = many[0].value == 1 && many[9].value == 10;
    delete[] many;
    check(in_order && Counted::destroyed == 10,
          "new[] and delete[] ran 10 constructors, 10 destructors");

    const int first = registry().id;
    const int second = registry().id;
    check(first == 1 && second == 1 && constructed_statics == 1,
          "a function-local static is built once");

    Wide* wide = new Wide;
    check((reinterpret_cast<uintptr_t>(wide) & 63) == 0, "new of a 64-byte aligned type");
    delete wide;
    // Through a volatile pointer: a hosted compiler may leave out an
    // allocation nothing uses, and then call it a success.
    char* volatile huge = new (std::nothrow) char[1 << 24];
    check(huge == nullptr, "nothrow new answers nullptr when full");

    for (int i = 1; i <= 3; ++i) {
        lc_line_in_pieces("lc-cxx", i);
    }
    printf("lc-cxx: failures=%d\n", failures);
    return failures;
}
