/* host_names.h: included first in every source of the host build of the C
 * library (tests/libc), so its public functions get a vl_ prefix and live
 * beside the host's own C library in one test program. */
#ifndef VORN_LIBC_HOST_NAMES_H
#define VORN_LIBC_HOST_NAMES_H

/* The macros take no parameters, so declarations, definitions, calls and uses as function pointers
   are all renamed alike. Only whole tokens match: strlen leaves strnlen alone, and text inside
   string literals stays. Calls the compiler makes on its own, as for structure copies, keep the
   plain name. */
#define memcpy vl_memcpy
#define memmove vl_memmove
#define memset vl_memset
#define memcmp vl_memcmp
#define memchr vl_memchr
#define strlen vl_strlen
#define strnlen vl_strnlen
#define strcmp vl_strcmp
#define strncmp vl_strncmp
#define strcpy vl_strcpy
#define strncpy vl_strncpy
#define strcat vl_strcat
#define strncat vl_strncat
#define strchr vl_strchr
#define strrchr vl_strrchr
#define strstr vl_strstr
#define strspn vl_strspn
#define strcspn vl_strcspn
#define strpbrk vl_strpbrk
#define strtok vl_strtok
#define strtok_r vl_strtok_r
#define strcoll vl_strcoll
#define strxfrm vl_strxfrm
#define strdup vl_strdup
#define strndup vl_strndup

#define isalnum vl_isalnum
#define isalpha vl_isalpha
#define isblank vl_isblank
#define iscntrl vl_iscntrl
#define isdigit vl_isdigit
#define isgraph vl_isgraph
#define islower vl_islower
#define isprint vl_isprint
#define ispunct vl_ispunct
#define isspace vl_isspace
#define isupper vl_isupper
#define isxdigit vl_isxdigit
#define tolower vl_tolower
#define toupper vl_toupper

/* The family has to be renamed together: free stops the program on a pointer outside the region
   that malloc cuts its blocks from, such as one from the host's malloc. */
#define malloc vl_malloc
#define calloc vl_calloc
#define realloc vl_realloc
#define free vl_free
#define aligned_alloc vl_aligned_alloc
#define atoi vl_atoi
#define atol vl_atol
#define atoll vl_atoll
#define strtol vl_strtol
#define strtoul vl_strtoul
#define strtoll vl_strtoll
#define strtoull vl_strtoull
#define strtod vl_strtod
#define strtof vl_strtof
#define strtold vl_strtold
#define atof vl_atof
#define sscanf vl_sscanf
#define vsscanf vl_vsscanf
#define div vl_div
#define imaxabs vl_imaxabs
#define imaxdiv vl_imaxdiv
/* strtoimax calls strtol, which is renamed too, so vl_strtoimax runs vl_strtol and not the host's
   parser. */
#define strtoimax vl_strtoimax
#define strtoumax vl_strtoumax
#define ldiv vl_ldiv
#define lldiv vl_lldiv
#define system vl_system
#define abs vl_abs
#define labs vl_labs
#define llabs vl_llabs
#define atexit vl_atexit
#define __cxa_atexit vl___cxa_atexit
#define qsort vl_qsort
#define bsearch vl_bsearch

#define snprintf vl_snprintf
#define vsnprintf vl_vsnprintf
#define sprintf vl_sprintf
#define vsprintf vl_vsprintf

/* Plain assignments are renamed as well: malloc's errno = ENOMEM becomes vl_errno = ENOMEM, unless
   a later header defines errno again. */
#define errno vl_errno

#define strerror vl_strerror
#define rand vl_rand
#define srand vl_srand
#define getenv vl_getenv
#define strcasecmp vl_strcasecmp
#define bcmp vl_bcmp
#define stpcpy vl_stpcpy
#define mempcpy vl_mempcpy
#define strncasecmp vl_strncasecmp
/* Renamed as a pair, because a jump buffer's layout is private to the library whose setjmp filled
   it. */
#define setjmp vl_setjmp
#define longjmp vl_longjmp

#endif
