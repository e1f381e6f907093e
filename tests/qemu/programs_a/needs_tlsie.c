/* needs_tlsie: needs libtlsie.so, whose relocations the kernel refuses. */
#include "vorn.h"

int tlsie_next(void);

int main(void) { return tlsie_next(); }
