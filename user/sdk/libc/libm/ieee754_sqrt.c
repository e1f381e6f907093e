/* ieee754_sqrt.c: the square root under newlib's sqrt wrapper (w_sqrt.c,
 * which sets errno), as SSE2's sqrtsd: exactly rounded like newlib's
 * bit-by-bit e_sqrt.c, in one instruction instead of a loop per bit. */
double __ieee754_sqrt(double x);

double __ieee754_sqrt(double x) {
    double root;
    __asm__("sqrtsd %1, %0" : "=x"(root) : "x"(x));
    return root;
}
