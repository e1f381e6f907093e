// The types the host tests' declarations of the C library use under their
// vl_ names (the declarations are generated from user/sdk/libc/host_names.tsv
// into vl.hpp): the library's own layouts, beside the host's.
#pragma once

#include <cstdint>

extern "C" {

struct vl_div_t {
    int quot;
    int rem;
};
struct vl_ldiv_t {
    long quot;
    long rem;
};
struct vl_lldiv_t {
    long long quot;
    long long rem;
};
struct vl_imaxdiv_t {
    intmax_t quot;
    intmax_t rem;
};
typedef long vl_jmp_buf[8];

} // extern "C"
