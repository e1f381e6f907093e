/* The spawn benchmark's program with 64 pages of initialised data more than
 * the smallest static program: its spawn against bench/static is the
 * kernel's cost per page of an image copied from the file. */
#define PAGES 64

_Alignas(4096) static volatile unsigned char filled[PAGES * 4096] = {1};

int main(void) { return filled[PAGES * 4096 - 1]; }
