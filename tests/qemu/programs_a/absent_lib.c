/* libabsent.so: linked against, never put in the ramdisk. */
int absent_value(void) { return 1; }
