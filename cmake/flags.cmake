# Compiler and linker settings for the three kinds of program in the tree.

set(VORN_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)

set(VORN_FREESTANDING_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -mno-red-zone -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-builtin -nostdlib)

# Kernel: higher half, no SSE/MMX/x87 anywhere, so no kernel path ever touches
# a user program's vector registers.
function(vorn_kernel_compile tgt)
    target_include_directories(${tgt} PRIVATE ${CMAKE_SOURCE_DIR} ${VORN_GEN})
    target_compile_options(${tgt} PRIVATE
        --target=x86_64-linux-gnu ${VORN_FREESTANDING_FLAGS}
        -mcmodel=kernel -fno-pic -fno-pie -mno-sse -mno-sse2 -mno-mmx
        -ffunction-sections -fdata-sections -O2 -g ${VORN_WARNINGS})
    target_compile_definitions(${tgt} PRIVATE VORN_KERNEL=1)
endfunction()

# Every function and object has a section of its own, and the link drops
# what nothing reaches; kernel.ld keeps what is found without a reference
# (the entry, the Limine requests, the linker sets, the BSD bridge).
function(vorn_kernel_target tgt)
    vorn_kernel_compile(${tgt})
    set(ld ${CMAKE_SOURCE_DIR}/kernel/orik/kernel.ld)
    target_link_options(${tgt} PRIVATE
        --target=x86_64-linux-gnu -fuse-ld=lld -nostdlib -static
        -Wl,-T,${ld} -Wl,--gc-sections -Wl,--build-id=none -Wl,-z,max-page-size=4096
        -Wl,-z,norelro)
    set_target_properties(${tgt} PROPERTIES LINK_DEPENDS ${ld})
endfunction()

# Loader: a PE32+ EFI application. The Microsoft x64 ABI is the target's own,
# and `long` is 32 bits there: shared code uses the fixed-width types only.
# General-purpose registers only (no SSE, MMX or x87): firmware may start an
# application with CR4.OSFXSR clear, and then the first SSE instruction (a
# struct copy, an inlined memcpy) raises #UD before anything is printed.
# (-mgeneral-regs-only would reject libstdc++'s headers under clang 14.)
# The test boot.no_vector_insns disassembles both programs to keep it so.
set(VORN_LOADER_NO_VECTOR_FLAGS -mno-sse -mno-sse2 -mno-mmx -mno-80387)

# The loader uses the header-only parts of libstdc++ (<optional>, <type_traits>)
# as the kernel does, from the same directories: clang's Windows target knows
# no GCC installation, so they are those the kernel's target searches.
# libstdc++'s own first; the C library's last, for the one header
# libstdc++'s configuration takes from it (<features.h>, macros only).
# __STRICT_ANSI__ as the GNU targets define it for -std=c++20, which that
# configuration expects. Nothing may call what needs the runtime: an
# optional's value() (it would throw), say, where `*` does.
execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} --target=x86_64-linux-gnu -std=c++20 -E -x c++ -v
            -o /dev/null /dev/null
    ERROR_VARIABLE VORN_KERNEL_SEARCH RESULT_VARIABLE status)
string(REGEX MATCH "<[.][.][.]> search starts here:\n(.*)End of search list" VORN_KERNEL_SEARCH
       "${VORN_KERNEL_SEARCH}")
string(REGEX MATCHALL "[^\n]+" VORN_KERNEL_SEARCH "${CMAKE_MATCH_1}")
set(VORN_LOADER_STD_INCLUDES)
foreach(dir ${VORN_KERNEL_SEARCH})
    string(STRIP "${dir}" dir)
    get_filename_component(dir "${dir}" REALPATH)
    if(dir MATCHES "/c\\+\\+/")
        list(APPEND VORN_LOADER_STD_INCLUDES "SHELL:-isystem ${dir}")
    elseif(NOT dir MATCHES "/lib/clang/")
        list(APPEND VORN_LOADER_STD_INCLUDES "SHELL:-idirafter ${dir}")
    endif()
endforeach()
if(NOT status EQUAL 0 OR NOT VORN_LOADER_STD_INCLUDES MATCHES "/c\\+\\+/")
    message(FATAL_ERROR "no libstdc++ headers for the loader: install g++ (./vorn setup)")
endif()

function(vorn_loader_compile tgt)
    target_include_directories(${tgt} PRIVATE ${CMAKE_SOURCE_DIR} ${VORN_GEN})
    target_compile_options(${tgt} PRIVATE
        --target=x86_64-unknown-windows ${VORN_FREESTANDING_FLAGS}
        ${VORN_LOADER_NO_VECTOR_FLAGS} -fshort-wchar -mno-stack-arg-probe -O2 ${VORN_WARNINGS}
        ${VORN_LOADER_STD_INCLUDES} -D__STRICT_ANSI__)
    target_compile_definitions(${tgt} PRIVATE VORN_LOADER=1)
endfunction()

# The linker's map (NAME.map beside NAME.efi, a build output) lists the
# program's functions at their offsets: ./vorn profile names them by it. It
# leaves the program's bytes as they are.
function(vorn_loader_target tgt)
    vorn_loader_compile(${tgt})
    target_link_options(${tgt} PRIVATE
        --target=x86_64-unknown-windows -fuse-ld=lld -nostdlib
        -Wl,/subsystem:efi_application -Wl,/entry:loaderMain -Wl,/Brepro
        -Wl,/map:$<TARGET_FILE_DIR:${tgt}>/$<TARGET_FILE_BASE_NAME:${tgt}>.map)
    set_target_properties(${tgt} PROPERTIES SUFFIX ".efi")
endfunction()

# Host tests: the same logic, with AddressSanitizer and UBSan.
set(VORN_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
function(vorn_host_compile tgt)
    target_include_directories(${tgt} PRIVATE ${CMAKE_SOURCE_DIR} ${VORN_GEN})
    target_compile_options(${tgt} PRIVATE -O1 -g ${VORN_SANITIZE} ${VORN_WARNINGS})
    target_compile_definitions(${tgt} PRIVATE VORN_HOST=1)
endfunction()

function(vorn_host_target tgt)
    vorn_host_compile(${tgt})
    target_link_options(${tgt} PRIVATE ${VORN_SANITIZE})
endfunction()

# Host benchmarks: the same logic, optimised and without sanitizers.
function(vorn_bench_compile tgt)
    target_include_directories(${tgt} PRIVATE ${CMAKE_SOURCE_DIR} ${VORN_GEN})
    target_compile_options(${tgt} PRIVATE -O2 -g ${VORN_WARNINGS})
    target_compile_definitions(${tgt} PRIVATE VORN_HOST=1)
endfunction()
