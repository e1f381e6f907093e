# Generates everything that follows from kernel/orik/kelt/syscall/syscall_ids.tsv,
# so a call is one row of that table and its handler:
#   OUT           the kernel's syscall_ids.hpp: numbers, limits, names and the
#                 table of calls
#   HANDLERS_OUT  syscall_handlers.hpp: the declarations of the handlers
#                 (namespace dispatch), included by dispatch.hpp
#   DISPATCH_OUT  syscall_dispatch.inc: syscallDispatch and its switch,
#                 included once, by dispatch.cpp
#   SDK_OUT       user programs' vorn_syscalls.h: the numbers and limits
#   CALLS_OUT     user programs' vorn_calls.h: the wrappers vorn.h includes
# Any of them may be left out (a project built against the SDK alone makes
# only the SDK's two).
#   cmake -DIN=<table> [-DOUT=<file>] [-DHANDLERS_OUT=<file>] [-DDISPATCH_OUT=<file>]
#         [-DSDK_OUT=<file>] [-DCALLS_OUT=<file>] -P gen_syscall_ids.cmake
#
# Rows are read and checked by vorn_read_syscall_table (see the table's
# header for the kinds and the fields of an implemented call).

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/generator.cmake)

if(NOT IN OR (NOT OUT AND NOT HANDLERS_OUT AND NOT DISPATCH_OUT AND NOT SDK_OUT AND NOT CALLS_OUT))
    message(FATAL_ERROR "usage: cmake -DIN=<table.tsv> [-DOUT=<header>] [-DHANDLERS_OUT=<header>] "
                        "[-DDISPATCH_OUT=<file>] [-DSDK_OUT=<header>] [-DCALLS_OUT=<header>] "
                        "-P gen_syscall_ids.cmake")
endif()

vorn_read_syscall_table("${IN}" t)

# vorn_comment(TEXT LEAD NEXT OUT): TEXT as comment lines of at most 80
# columns, the first starting with LEAD, the others with NEXT.
function(vorn_comment text lead next out)
    set(result "")
    set(prefix "${lead}")
    while(TRUE)
        string(LENGTH "${text}" len)
        if(len LESS_EQUAL 74)
            string(APPEND result "${prefix}${text}")
            break()
        endif()
        string(SUBSTRING "${text}" 0 75 head)
        string(FIND "${head}" " " cut REVERSE)
        if(cut LESS 1)
            set(cut 74)
        endif()
        string(SUBSTRING "${text}" 0 ${cut} line)
        math(EXPR rest_at "${cut} + 1")
        string(SUBSTRING "${text}" ${rest_at} -1 text)
        string(APPEND result "${prefix}${line}\n")
        set(prefix "${next}")
    endwhile()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(constants "")
set(errnos "")
set(limits "")
set(cases "")
set(calls "")
set(declarations "")
set(fast "")
set(switch "")
set(sdk_calls "")
set(sdk_errnos "")
set(sdk_limits "")
set(sdk_list "")
set(wrappers "")
foreach(kind name value IN ZIP_LISTS t_KINDS t_NAMES t_VALUES)
    if(kind STREQUAL "errno")
        string(APPEND errnos "constexpr uint64_t ${name} = ${value};\n")
        # E_NOENT -> VORN_E_NOENT
        string(APPEND sdk_errnos "#define VORN_${name} ${value}\n")
        continue()
    elseif(kind STREQUAL "arg")
        string(APPEND limits "#pragma push_macro(\"${name}\")\n#undef ${name}\n"
                             "constexpr uint64_t ${name} = ${value};\n"
                             "#pragma pop_macro(\"${name}\")\n")
        string(APPEND sdk_limits "#define VORN_${name} ${value}\n")
        continue()
    endif()
    string(APPEND constants "constexpr uint64_t ${name} = ${value};\n")
    # _UMTX_OP -> VORN_SYS__UMTX_OP; limits and the end row keep their names.
    string(APPEND sdk_calls "#define VORN_SYS_${name} ${value}\n")
    if(NOT kind MATCHES "^(call|fast|limit)$")
        continue()
    endif()
    string(APPEND cases "    case ${value}:\n        return Text(\"${name}\");\n")
    if(kind STREQUAL "limit")
        continue()
    endif()

    set(handler "${t_HANDLER_${name}}")
    if(NOT handler)
        string(APPEND calls "    {Text(\"${name}\"), ${value}, false},\n")
        string(APPEND sdk_list " \\\n    X(${name}, ${value}, 0)")
        continue()
    endif()
    string(APPEND calls "    {Text(\"${name}\"), ${value}, true},\n")
    string(APPEND sdk_list " \\\n    X(${name}, ${value}, 1)")

    # The handler: the wrapper's arguments as the registers hold them.
    set(returns "${t_RETURNS_${name}}")
    set(wrapper "${t_WRAPPER_${name}}")
    set(params "${t_PARAMS_${name}}")
    set(args "${t_ARGS_${name}}")
    set(formals "")
    set(actuals "")
    set(sdk_actuals "")
    set(registers rdi rsi rdx)
    foreach(arg param IN ZIP_LISTS args params)
        list(POP_FRONT registers register)
        list(APPEND formals "uint64_t ${arg}")
        list(APPEND actuals "frame->${register}")
        if(param MATCHES "^long ")
            list(APPEND sdk_actuals "${arg}")
        else()
            list(APPEND sdk_actuals "(long)${arg}")
        endif()
    endforeach()
    list(JOIN formals ", " formals)
    list(JOIN actuals ", " actuals)
    set(c_returns "${returns}")
    if(returns STREQUAL "long")
        set(cxx_returns "int64_t")
    elseif(returns STREQUAL "noreturn")
        set(cxx_returns "[[noreturn]] void")
        set(c_returns "void")
    else()
        set(cxx_returns "${returns}")
    endif()
    string(APPEND declarations "// ${name} (${value}), ${wrapper} in the SDK.\n"
                               "${cxx_returns} ${handler}(${formals});\n")
    set(answer "static_cast<uint64_t>(${handler}(${actuals}))")
    if(kind STREQUAL "fast")
        string(APPEND fast "    if (n == syscall_ids::${name}) {\n"
                            "        frame->rax = static_cast<uint64_t>(dispatch::${handler}(${actuals}));\n"
                            "        return;\n    }\n")
    elseif(returns STREQUAL "noreturn")
        string(APPEND switch "    case syscall_ids::${name}:\n        ${handler}(${actuals});\n")
    else()
        string(APPEND switch "    case syscall_ids::${name}:\n"
                              "        result = ${answer};\n        break;\n")
    endif()

    # The SDK's wrapper, with the same declaration.
    if(params)
        list(JOIN params ", " c_params)
    else()
        set(c_params "void")
    endif()
    list(LENGTH sdk_actuals count)
    if(count EQUAL 0)
        set(syscall "vorn_syscall0(VORN_SYS_${name})")
    else()
        while(count LESS 3)
            list(APPEND sdk_actuals 0)
            math(EXPR count "${count} + 1")
        endwhile()
        list(JOIN sdk_actuals ", " sdk_actuals)
        set(syscall "vorn_syscall3(VORN_SYS_${name}, ${sdk_actuals})")
    endif()
    vorn_comment("${t_DOC_${name}} */" "/* " " * " comment)
    string(APPEND wrappers "\n${comment}\n")
    if(returns STREQUAL "noreturn")
        string(APPEND wrappers "__attribute__((noreturn)) static inline void ${wrapper}(${c_params}) {\n"
                               "    ${syscall};\n    __builtin_unreachable();\n}\n")
    elseif(returns STREQUAL "long")
        string(APPEND wrappers "static inline long ${wrapper}(${c_params}) {\n"
                               "    return ${syscall};\n}\n")
    else()
        string(APPEND wrappers "static inline ${c_returns} ${wrapper}(${c_params}) {\n"
                               "    return (${c_returns})${syscall};\n}\n")
    endif()
endforeach()

set(from "Generated from kernel/orik/kelt/syscall/syscall_ids.tsv by cmake/gen_syscall_ids.cmake")

if(OUT)
    write_if_changed("${OUT}" "// ${from}.
// Do not edit; change the table instead.
#pragma once

#include <optional>
#include <stdint.h>

#include \"lib/text.hpp\"

namespace syscall_ids {

// Call numbers and limits.
${constants}
// Error numbers; a call returns them negated.
${errnos}
// Limits on calls' arguments. A host C library may define the same names as
// macros; the definitions are kept out of their way, so this header works in
// any include order.
${limits}
// The table's name for a call number or limit; absent for any other number
// (the end row included).
constexpr std::optional<Text> name(uint64_t n) {
    switch (n) {
${cases}    default:
        return std::nullopt;
    }
}

// Every call of the table, in its order, and whether the kernel implements
// it (every other number answers -E_NOSYS).
struct Call {
    Text name;
    uint64_t number;
    bool implemented;
};
inline constexpr Call CALLS[] = {
${calls}};

} // namespace syscall_ids
")
endif()

if(HANDLERS_OUT)
    write_if_changed("${HANDLERS_OUT}" "// ${from}.
// Do not edit; change the table instead.
// The handler of each implemented call: it gets the caller's RDI, RSI and
// RDX as the call's arguments, and its result becomes RAX.
#pragma once

#include <stdint.h>

namespace dispatch {

${declarations}
} // namespace dispatch
")
endif()

if(DISPATCH_OUT)
    write_if_changed("${DISPATCH_OUT}" "// ${from}.
// Do not edit; change the table instead.
// The dispatcher's routing, included once, by dispatch.cpp after the
// handlers (so that the fast calls' handlers are inlined here).

namespace dispatch {
namespace {

// Every call but the fast ones, which syscallDispatch answers itself before
// any stack is set up.
[[gnu::noinline]] void dispatchCall(Frame* frame, uint64_t n) {
    uint64_t result;
    switch (n) {
${switch}    default:
        // Every other number, those at or above MAX included: not implemented.
        reportUnknown(n);
        result = static_cast<uint64_t>(-ENOSYS);
        break;
    }
    frame->rax = result;
}

} // namespace
} // namespace dispatch

extern \"C\" void syscallDispatch(Frame* frame) {
    const uint64_t n = frame->rax;
${fast}    dispatch::dispatchCall(frame, n);
}
")
endif()

if(SDK_OUT)
    write_if_changed("${SDK_OUT}" "/* ${from}.
 * Do not edit; change the table instead. */
#ifndef VORN_SYSCALLS_H
#define VORN_SYSCALLS_H

/* Call numbers (RAX at SYSCALL). Below VORN_SYS_UPSTREAM_MAX FreeBSD's
 * numbering, from 4096 up the system's own; VORN_SYS_MAX is the first number
 * outside the table. */
${sdk_calls}
/* Error numbers; a call that fails returns one of them negated. Every number
 * the kernel does not implement answers -VORN_E_NOSYS. */
${sdk_errnos}
/* Limits on calls' arguments. */
${sdk_limits}
/* Every call of the table as X(NAME, number, implemented): implemented is 1
 * for a call vorn.h has a wrapper for, 0 for one that answers
 * -VORN_E_NOSYS. */
#define VORN_SYSCALL_LIST(X)${sdk_list}

#endif
")
endif()

if(CALLS_OUT)
    write_if_changed("${CALLS_OUT}" "/* ${from}.
 * Do not edit; change the table instead.
 * The wrappers of the calls the kernel implements, included by vorn.h after
 * vorn_syscall0 and vorn_syscall3; include vorn.h, not this file. */
#ifndef VORN_CALLS_H
#define VORN_CALLS_H
${wrappers}
#endif
")
endif()
