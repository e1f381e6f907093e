/* The spawn benchmark's program with 64 pages of zero-initialised data more
 * than the smallest static program: its spawn against bench/static is the
 * kernel's cost per zero-filled page of an image. */
#define PAGES 64

_Alignas(4096) static volatile unsigned char zeros[PAGES * 4096];

int main(void) { return zeros[PAGES * 4096 - 1]; }
