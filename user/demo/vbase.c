/* libvbase: the bottom library; libvtop and the program need it. */
#include "vbase.h"

int vbase_value = 40;

long vbase_twice(long x) { return 2 * x; }

/* The program defines vbase_who too. The kernel resolves every symbol in
 * load order, program first, so vbase_greeting's call lands in the program's
 * definition, not this one. */
const char* vbase_who(void) { return "libvbase"; }

const char* vbase_greeting(void) { return vbase_who(); }
