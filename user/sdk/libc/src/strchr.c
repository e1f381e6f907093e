/* Searching strings for a byte or another string. */
#include <string.h>

/* The terminating NUL counts as part of the string: strchr(s, 0) finds it. */
char* strchr(const char* s, int c) {
    const char ch = (char)c;
    for (;; ++s) {
        if (*s == ch) {
            return (char*)s;
        }
        if (*s == 0) {
            return NULL;
        }
    }
}

char* strrchr(const char* s, int c) {
    const char ch = (char)c;
    const char* found = NULL;
    for (;; ++s) {
        if (*s == ch) {
            found = s;
        }
        if (*s == 0) {
            return (char*)found;
        }
    }
}

char* strstr(const char* haystack, const char* needle) {
    const size_t n = strlen(needle);
    if (n == 0) {
        return (char*)haystack;
    }
    for (; *haystack != 0; ++haystack) {
        if (*haystack == *needle && strncmp(haystack, needle, n) == 0) {
            return (char*)haystack;
        }
    }
    return NULL;
}
