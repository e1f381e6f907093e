/* hello: the smallest static program, one write and the exit code. */
#include "vorn.h"

int main(void) {
    static const char line[] = "hello from a static Vorn program\r\n";
    long n = vorn_write(VORN_STDOUT, line, sizeof line - 1);
    return n == (long)(sizeof line - 1) ? 0 : 1;
}
