/* libprobe.so as linked against: defines probe_value. */
int probe_value(void) { return 7; }
