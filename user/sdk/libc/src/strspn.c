/* Spans of bytes from a set, and splitting a string into tokens. */
#include <string.h>

/* Whether byte c (not NUL) is one of set's bytes. */
static int in_set(char c, const char* set) {
    for (; *set != 0; ++set) {
        if (*set == c) {
            return 1;
        }
    }
    return 0;
}

size_t strspn(const char* s, const char* accept) {
    size_t n = 0;
    while (s[n] != 0 && in_set(s[n], accept)) {
        ++n;
    }
    return n;
}

size_t strcspn(const char* s, const char* reject) {
    size_t n = 0;
    while (s[n] != 0 && !in_set(s[n], reject)) {
        ++n;
    }
    return n;
}

char* strpbrk(const char* s, const char* accept) {
    s += strcspn(s, accept);
    return *s != 0 ? (char*)s : NULL;
}

/* The next token of s (or, for s NULL, of the string *save points into):
 * skips bytes of delim, ends the token at the next one with a NUL and keeps
 * the place after it in *save. NULL when only delimiters are left. */
char* strtok_r(char* s, const char* delim, char** save) {
    if (s == NULL) {
        s = *save;
    }
    s += strspn(s, delim);
    if (*s == 0) {
        *save = s;
        return NULL;
    }
    char* end = s + strcspn(s, delim);
    if (*end != 0) {
        *end++ = 0;
    }
    *save = end;
    return s;
}

char* strtok(char* s, const char* delim) {
    static char* save = "";
    return strtok_r(s, delim, &save);
}
