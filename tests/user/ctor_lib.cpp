// A library that would need its constructor run: the checker refuses it.
extern "C" int ctorLibSeed();

namespace {

struct Start {
    int value;
    Start() : value(ctorLibSeed()) {}
};

Start start;

} // namespace

extern "C" int ctorLibValue() { return start.value; }

extern "C" int ctorLibSeed() { return 42; }
