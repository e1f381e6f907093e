/* What the ramdisk carries as libprobe.so: no probe_value. */
int probe_other(void) { return 8; }
