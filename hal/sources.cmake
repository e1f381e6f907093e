# Portable hal code (runs on the host against the fakes in tests/fakes).
set(HAL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/console/uart16550.cpp)
# The privileged one-liners, for both freestanding programs.
set(HAL_TARGET_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/console/port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu/x86.cpp)
# Kernel-only machine code.
set(HAL_KERNEL_TARGET_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/entry/start.S)

# Kernel-only portable hal code (the direct map, page tables, MMIO window).
set(HAL_KERNEL_SOURCES)
include(${CMAKE_CURRENT_LIST_DIR}/mem/sources.cmake OPTIONAL)
