// bits/c++locale.h: the locale model libstdc++'s headers are configured
// with. Vorn's C library has one locale, "C", and no locale objects: a
// __c_locale is a placeholder, and a number is converted by the C
// library's snprintf as in the C locale.
#ifndef _GLIBCXX_CXX_LOCALE_H
#define _GLIBCXX_CXX_LOCALE_H 1

#pragma GCC system_header

#define _GLIBCXX_NUM_CATEGORIES 0

namespace std {

typedef int* __c_locale;

inline int __convert_from_v(const __c_locale&, char* __out, const int __size, const char* __fmt,
                            ...) {
    __builtin_va_list __args;
    __builtin_va_start(__args, __fmt);
    const int __ret = __builtin_vsnprintf(__out, __size, __fmt, __args);
    __builtin_va_end(__args);
    return __ret;
}

} // namespace std

#endif
