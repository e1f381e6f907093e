/* The interface of the demo library libvtop (which needs libvbase). */
#ifndef VTOP_H
#define VTOP_H

#ifdef __cplusplus
extern "C" {
#endif

long vtop_sum(void);
const char* vtop_name(int i);

/* Operations on a number, a const table of pointers to functions of both
 * libraries. */
typedef long (*vtop_op)(long);
extern const vtop_op vtop_ops[2];

#ifdef __cplusplus
}
#endif

#endif
