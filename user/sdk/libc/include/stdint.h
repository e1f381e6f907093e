/* stdint.h: the compiler's own. A program is compiled for a hosted
 * implementation, where gcc's stdint.h hands over to the C library's
 * (include_next); the compiler's definitions are the whole of it here, so
 * this header takes them straight: gcc's stdint-gcc.h, clang's stdint.h
 * (which, finding no other after it, defines everything itself). */
#ifndef VORN_LIBC_STDINT_H
#define VORN_LIBC_STDINT_H

#if defined(__clang__)
#include_next <stdint.h>
#elif defined(__GNUC__)
#include <stdint-gcc.h>
#else
#include_next <stdint.h>
#endif

#endif
