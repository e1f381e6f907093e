# Portable hal code (runs on the host against the fakes in tests/fakes).
set(HAL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/console/uart16550.cpp)
# The privileged one-liners, for both freestanding programs.
set(HAL_TARGET_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/console/port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu/x86.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu/msr.cpp)
# Kernel-only machine code.
set(HAL_KERNEL_TARGET_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/entry/start.S)

# Kernel-only portable hal code (the direct map, page tables, MMIO window).
set(HAL_KERNEL_SOURCES)
include(${CMAKE_CURRENT_LIST_DIR}/mem/sources.cmake OPTIONAL)

# The processor: descriptor tables, interrupt entry, exceptions, local APIC and
# timers. CPU_SOURCES are portable (kernel and host tests), CPU_TARGET_SOURCES
# run only on the machine (assembly, privileged one-liners).
set(CPU_SOURCES)
set(CPU_TARGET_SOURCES)
set(CPU_TEST_SOURCES)
include(${CMAKE_CURRENT_LIST_DIR}/cpu/sources.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/intr/sources.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/smp/sources.cmake)
list(APPEND HAL_KERNEL_SOURCES ${CPU_SOURCES})
list(APPEND HAL_KERNEL_TARGET_SOURCES ${CPU_TARGET_SOURCES})
