/* needs_absent: needs libabsent.so, which the ramdisk lacks. */
#include "vorn.h"

int absent_value(void);

int main(void) { return absent_value(); }
