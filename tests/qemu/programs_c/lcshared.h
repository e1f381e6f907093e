/* liblcshared's interface. */
#ifndef LCSHARED_H
#define LCSHARED_H

#ifdef __cplusplus
extern "C" {
#endif

/* A text on the heap (malloc); the caller frees it. */
char* lcshared_make(const char* who);

/* Prints the rest of a line through stdout. */
void lcshared_finish_line(void);

#ifdef __cplusplus
}
#endif

#endif
