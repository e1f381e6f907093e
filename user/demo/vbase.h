/* The interface of the demo library libvbase. */
#ifndef VBASE_H
#define VBASE_H

#ifdef __cplusplus
extern "C" {
#endif

extern int vbase_value;
long vbase_twice(long x);
const char* vbase_who(void);
const char* vbase_greeting(void);

#ifdef __cplusplus
}
#endif

#endif
