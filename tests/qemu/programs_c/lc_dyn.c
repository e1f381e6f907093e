/* lc-dyn: a position-independent program whose library uses the program's C
 * library: one heap (the library allocates, the program frees, and the
 * program's next block of that size is the same one) and one stdout (a line
 * begun by the program and ended by the library leaves whole). The exit code
 * is the number of failed checks. */
#include <stdlib.h>
#include <string.h>

#include "lc.h"
#include "lcshared.h"

static int failures;

static void check(int ok, const char* what) { lc_check("lc-dyn", ok, what, &failures); }

int main(void) {
    char* text = lcshared_make("lc-dyn");
    check(text != NULL && strcmp(text, "made by the library for lc-dyn") == 0,
          "the library's malloc and snprintf");
    const size_t n = strlen("lc-dyn") + 32;
    free(text);
    char* again = (char*)malloc(n);
    check(again == text, "the program freed the library's block into one heap");
    free(again);

    printf("lc-dyn: one stdout, a line begun by the program ");
    lcshared_finish_line();
    printf("lc-dyn: failures=%d\n", failures);
    return failures;
}
