# math.h's functions: newlib's libm (Sun's fdlibm, and Arm's optimized
# routines for exp, exp2, log, log2, pow and the float sin, cos, exp, log,
# pow), compiled from Debian's newlib-source package, and a few functions of
# the SDK's own (libm/, listed below with the reason for each). The tarball
# is read at build time: the files below are extracted into the build
# directory (target user.sdk.newlib), and nothing of it is kept in the tree.
# Its sources see a few headers of ours (libm/glue: x86-64's definitions and
# the POSIX error mode, in place of newlib's machine/ieeefp.h, sys/types.h
# and reent.h) beside newlib's internal ones from the same extraction
# (fdlibm.h, math_config.h), and the SDK's math.h and errno.h.
set(VORN_NEWLIB_TARBALL "" CACHE FILEPATH
    "newlib's source tarball (empty: the newest /usr/src/newlib/newlib-*.tar.xz of newlib-source)")
set(tarball "${VORN_NEWLIB_TARBALL}")
set(missing "${tarball}")
if(NOT tarball)
    file(GLOB tarballs /usr/src/newlib/newlib-*.tar.xz)
    list(SORT tarballs)
    if(tarballs)
        list(POP_BACK tarballs tarball)
    endif()
    set(missing "/usr/src/newlib/newlib-*.tar.xz")
endif()
if(NOT EXISTS "${tarball}")
    message(FATAL_ERROR "math.h's functions are built from newlib's sources, and there is no "
        "${missing}: install the Debian package newlib-source (./vorn setup does), or name "
        "the tarball with -DVORN_NEWLIB_TARBALL=FILE")
endif()
set(VORN_LIBM_TARBALL ${tarball} CACHE INTERNAL "")

set(VORN_LIBM_DIR ${CMAKE_CURRENT_LIST_DIR}/libm CACHE INTERNAL "")
set(VORN_LIBM_GLUE ${VORN_LIBM_DIR}/glue CACHE INTERNAL "")
# Where the extracted sources land: newlib/libm/{common,math} of the tarball.
set(VORN_LIBM_NEWLIB ${CMAKE_BINARY_DIR}/newlib/libm CACHE INTERNAL "")

# Each file is one archive member (a program that uses no math links none):
# double, then float.
set(libm_newlib_files
    math/w_sqrt.c common/s_cbrt.c math/w_hypot.c math/e_hypot.c
    math/s_sin.c math/s_cos.c math/s_tan.c math/k_sin.c math/k_cos.c math/k_tan.c
    math/e_rem_pio2.c math/k_rem_pio2.c
    math/w_asin.c math/e_asin.c math/w_acos.c math/e_acos.c math/s_atan.c
    math/w_atan2.c math/e_atan2.c
    math/w_sinh.c math/e_sinh.c math/w_cosh.c math/e_cosh.c math/s_tanh.c
    math/e_acosh.c math/w_acosh.c math/s_asinh.c math/e_atanh.c math/w_atanh.c
    common/exp.c common/exp_data.c common/exp2.c common/s_expm1.c common/math_err.c
    common/log.c common/log_data.c common/log2.c common/log2_data.c
    math/w_log10.c math/e_log10.c common/s_log1p.c common/s_logb.c
    common/pow.c common/pow_log_data.c
    math/w_fmod.c math/e_fmod.c math/w_remainder.c math/e_remainder.c common/s_remquo.c
    math/s_floor.c math/s_ceil.c common/s_round.c common/s_trunc.c
    common/s_nearbyint.c common/s_rint.c common/s_lrint.c common/s_llrint.c
    math/s_fabs.c common/s_copysign.c common/s_fmin.c common/s_fmax.c
    math/s_frexp.c math/s_ldexp.c common/s_scalbn.c common/s_ilogb.c
    common/s_fpclassify.c common/s_finite.c common/s_nan.c
    math/s_erf.c math/er_gamma.c math/er_lgamma.c

    math/wf_sqrt.c math/wf_hypot.c math/ef_hypot.c
    common/sinf.c common/cosf.c common/sincosf_data.c
    math/wf_asin.c math/ef_asin.c math/wf_acos.c math/ef_acos.c math/sf_atan.c
    math/wf_atan2.c math/ef_atan2.c
    math/wf_sinh.c math/ef_sinh.c math/wf_cosh.c math/ef_cosh.c math/sf_tanh.c
    math/ef_acosh.c math/wf_acosh.c math/sf_asinh.c math/ef_atanh.c math/wf_atanh.c
    common/sf_exp.c common/sf_exp2.c common/sf_exp2_data.c common/sf_expm1.c
    common/math_errf.c
    common/sf_log.c common/sf_log_data.c common/sf_log2.c common/sf_log2_data.c
    math/wf_log10.c math/ef_log10.c common/sf_log1p.c common/sf_logb.c
    common/sf_pow.c common/sf_pow_log2_data.c
    math/wf_fmod.c math/ef_fmod.c math/wf_remainder.c math/ef_remainder.c
    math/sf_floor.c math/sf_ceil.c common/sf_round.c common/sf_trunc.c
    common/sf_lround.c common/sf_llround.c common/sf_nearbyint.c common/sf_rint.c
    common/sf_lrint.c common/sf_llrint.c
    math/sf_fabs.c common/sf_copysign.c common/sf_fmin.c common/sf_fmax.c
    math/sf_frexp.c math/sf_ldexp.c common/sf_ilogb.c
    common/sf_fpclassify.c common/sf_finite.c common/sf_nan.c)
# newlib's internal headers the sources include.
set(libm_newlib_headers common/fdlibm.h common/math_config.h common/sincosf.h)

set(sources "")
foreach(file ${libm_newlib_files})
    list(APPEND sources ${VORN_LIBM_NEWLIB}/${file})
endforeach()
set(VORN_LIBM_NEWLIB_SOURCES ${sources} CACHE INTERNAL "")
# The SDK's own: where newlib 3.3 is wrong (fma and fmaf round twice; fdim of
# an infinite x is +inf; lround loses low bits past 2^52; modf of NaN or inf;
# nextafter(x, x) is x, not the second argument; scalbnf flushes results
# just below half the smallest subnormal; scalbln overflows its exponent;
# remquof's quotient can have the wrong sign; lgamma's poles are EDOM,
# tgamma of -inf and of negative integers +inf), where it has nothing
# (nexttoward, signgam), where SSE does it in one instruction (the square
# roots under newlib's sqrt and sqrtf wrappers), and the float functions
# newlib's float code is measured well beyond 1 ulp for, made from the double
# ones (libm/narrow.h), and sincos, which gcc calls for a sin and a cos of one
# argument. Every C source of libm/ is one of them (a new file needs no line
# here).
file(GLOB sources CONFIGURE_DEPENDS ${VORN_LIBM_DIR}/*.c)
set(VORN_LIBM_OWN_SOURCES ${sources} CACHE INTERNAL "")

set(outputs "")
set(members "")
foreach(file ${libm_newlib_files} ${libm_newlib_headers})
    list(APPEND outputs ${VORN_LIBM_NEWLIB}/${file})
    list(APPEND members "*/newlib/libm/${file}")
endforeach()
set(VORN_LIBM_EXTRACTED ${outputs} CACHE INTERNAL "")
set(VORN_LIBM_MEMBERS ${members} CACHE INTERNAL "")

# The flags every compile of newlib's sources takes, besides a build's own
# (host or user): the include directories, the x86-64 choice of newlib's
# current routines, wrapping signed arithmetic (fdlibm's word arithmetic
# overflows int on purpose, e.g. floor's rounding of the low word), and no
# warnings (the code is newlib's, built as it is; the SDK's own sources keep
# the build's warnings).
set(VORN_LIBM_NEWLIB_FLAGS
    -w -fwrapv -D__OBSOLETE_MATH=0 -I${VORN_LIBM_GLUE} -I${VORN_LIBM_NEWLIB}/common
    CACHE INTERNAL "")

# vorn_libm_extract(): the target user.sdk.newlib, which extracts the files,
# made once in the caller's directory (the first that builds math).
function(vorn_libm_extract)
    if(TARGET user.sdk.newlib)
        return()
    endif()
    add_custom_command(
        OUTPUT ${VORN_LIBM_EXTRACTED}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VORN_LIBM_NEWLIB}
        # --touch: the files get the time of extraction, newer than the tarball.
        COMMAND tar -xJf ${VORN_LIBM_TARBALL} -C ${VORN_LIBM_NEWLIB} --touch
                --strip-components=3 --wildcards ${VORN_LIBM_MEMBERS}
        DEPENDS ${VORN_LIBM_TARBALL}
        COMMENT "Extracting newlib's libm sources"
        VERBATIM)
    add_custom_target(user.sdk.newlib DEPENDS ${VORN_LIBM_EXTRACTED})
endfunction()
