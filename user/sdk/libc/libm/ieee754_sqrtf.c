/* ieee754_sqrtf.c: the square root under newlib's sqrtf wrapper
 * (wf_sqrt.c, which sets errno), as SSE's sqrtss (see ieee754_sqrt.c). */
float __ieee754_sqrtf(float x);

float __ieee754_sqrtf(float x) {
    float root;
    __asm__("sqrtss %1, %0" : "=x"(root) : "x"(x));
    return root;
}
