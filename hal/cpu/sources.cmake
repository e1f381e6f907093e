# Descriptor tables, per-CPU blocks, the interrupt dispatcher and the
# exception module: portable logic, compiled into the kernel and the host tests.
list(APPEND CPU_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tss.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpuvars.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/idt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/nx.cpp
    ${CMAKE_SOURCE_DIR}/kernel/orik/kelt/exc/exc.cpp)
# The machine side: entry stubs and the privileged one-liners (faked on the host).
list(APPEND CPU_TARGET_SOURCES
    ${CMAKE_SOURCE_DIR}/hal/entry/exc_entry.S
    ${CMAKE_CURRENT_LIST_DIR}/x86_tables.cpp)
list(APPEND CPU_TEST_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/cpu/cpu_test_support.cpp
    ${CMAKE_SOURCE_DIR}/tests/cpu/gdt_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/cpu/idt_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/cpu/exc_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/cpu/nx_test.cpp)
