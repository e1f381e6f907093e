// std::__throw_out_of_range_fmt, apart from the other throw hooks
// (cxx_throw.cpp) because it formats its text (array::at, string::substr:
// "... (which is %zu) >= this->size() (which is %zu)") and so brings the
// formatter into the programs that can reach it, and only those.
#include <bits/functexcept.h>
#include <stdarg.h>
#include <stdio.h>

namespace std {

void __throw_out_of_range_fmt(const char* format, ...) {
    char what[256];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    __throw_out_of_range(what);
}

} // namespace std
