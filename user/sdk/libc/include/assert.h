/* assert.h: assert(e) prints the failed expression, its file, line and
 * function to stderr and calls abort(); with NDEBUG defined it does nothing.
 * Like every assert.h, this one may be included again with NDEBUG changed. */
#undef assert

#ifdef NDEBUG
#define assert(e) ((void)0)
#else

#ifdef __cplusplus
extern "C" {
#endif
__attribute__((noreturn)) void __vorn_assert_fail(const char* expr, const char* file, int line,
                                                  const char* func);
#ifdef __cplusplus
}
#endif

#define assert(e) ((e) ? (void)0 : __vorn_assert_fail(#e, __FILE__, __LINE__, __func__))
#endif

#if !defined(__cplusplus) && !defined(static_assert)
#define static_assert _Static_assert
#endif
