/* needs_probe: calls probe_value, which the libprobe.so in the ramdisk
 * does not define. */
#include "vorn.h"

int probe_value(void);

int main(void) { return probe_value(); }
