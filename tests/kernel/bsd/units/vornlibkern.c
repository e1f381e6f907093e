/*
 * The string routines, as a libkern brings them: strong definitions that
 * take the place of the kernel's own. Each counts its calls, so a test can
 * tell that the kernel's calls, the compiler's included, reach these.
 */
#include "vorn_bsd.h"

struct vornlibkern_calls {
	unsigned long	memcpy_calls;
	unsigned long	memmove_calls;
	unsigned long	memset_calls;
	unsigned long	memcmp_calls;
	unsigned long	explicit_bzero_calls;
} vornlibkern_calls;

static void
copy_up(u_char *dst, const u_char *src, size_t len)
{

	while (len-- != 0)
		*dst++ = *src++;
}

void *
memcpy(void *dst, const void *src, size_t len)
{

	vornlibkern_calls.memcpy_calls++;
	copy_up(dst, src, len);
	return (dst);
}

void *
memmove(void *dst, const void *src, size_t len)
{
	u_char *d;
	const u_char *s;

	vornlibkern_calls.memmove_calls++;
	d = dst;
	s = src;
	if (d <= s || d >= s + len) {
		copy_up(d, s, len);
		return (dst);
	}
	/* Overlapping, the destination above the source: from the end. */
	d += len;
	s += len;
	while (len-- != 0)
		*--d = *--s;
	return (dst);
}

void *
memset(void *b, int c, size_t len)
{
	u_char *p;

	vornlibkern_calls.memset_calls++;
	for (p = b; len != 0; len--)
		*p++ = (u_char)c;
	return (b);
}

int
memcmp(const void *b1, const void *b2, size_t len)
{
	const u_char *p1, *p2;

	vornlibkern_calls.memcmp_calls++;
	for (p1 = b1, p2 = b2; len != 0; len--, p1++, p2++) {
		if (*p1 != *p2)
			return (*p1 - *p2);
	}
	return (0);
}

void
explicit_bzero(void *b, size_t len)
{
	volatile u_char *p;

	vornlibkern_calls.explicit_bzero_calls++;
	for (p = b; len != 0; len--)
		*p++ = 0;
}
