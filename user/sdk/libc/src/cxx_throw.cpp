// The C++ library's throw hooks. Its header-only parts report a broken
// precondition (vector::at past the end, a string longer than max_size, a
// bad_alloc) by calling std::__throw_<exception>(what); with no exceptions
// the call ends the program as an uncaught exception does on the host:
// libstdc++'s terminate message on stderr (the exception's name and its
// what()), then abort's exit code.
#include <bits/functexcept.h>
#include <stdlib.h>
#include <string.h>

#include "libc_internal.h"
#include "vorn.h"

namespace {

void put(const char* s) { vorn_write(VORN_STDERR, s, strlen(s)); }

// "terminate called after throwing an instance of 'NAME'" and "  what():
// WHAT" on stderr, then the end.
[[noreturn]] void stop(const char* name, const char* what) {
    vorn_flush_streams();
    put("terminate called after throwing an instance of '");
    put(name);
    put("'\r\n  what():  ");
    put(what);
    put("\r\n");
    vorn_thread_exit(VORN_ABORT_CODE);
}

} // namespace

namespace std {

void __throw_bad_exception() { stop("std::bad_exception", "std::bad_exception"); }
void __throw_bad_alloc() { stop("std::bad_alloc", "std::bad_alloc"); }
void __throw_bad_array_new_length() {
    stop("std::bad_array_new_length", "std::bad_array_new_length");
}
void __throw_bad_cast() { stop("std::bad_cast", "std::bad_cast"); }
void __throw_bad_typeid() { stop("std::bad_typeid", "std::bad_typeid"); }
void __throw_logic_error(const char* what) { stop("std::logic_error", what); }
void __throw_domain_error(const char* what) { stop("std::domain_error", what); }
void __throw_invalid_argument(const char* what) { stop("std::invalid_argument", what); }
void __throw_length_error(const char* what) { stop("std::length_error", what); }
void __throw_out_of_range(const char* what) { stop("std::out_of_range", what); }
void __throw_runtime_error(const char* what) { stop("std::runtime_error", what); }
void __throw_range_error(const char* what) { stop("std::range_error", what); }
void __throw_overflow_error(const char* what) { stop("std::overflow_error", what); }
void __throw_underflow_error(const char* what) { stop("std::underflow_error", what); }
void __throw_ios_failure(const char* what) { stop("std::ios_base::failure", what); }
void __throw_ios_failure(const char* what, int) { stop("std::ios_base::failure", what); }
void __throw_system_error(int) { stop("std::system_error", "system error"); }
void __throw_future_error(int) { stop("std::future_error", "future error"); }
void __throw_bad_function_call() { stop("std::bad_function_call", "bad_function_call"); }

} // namespace std
