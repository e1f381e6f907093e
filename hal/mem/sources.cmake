# The direct map, page tables and the MMIO window: portable, so the host tests
# run them over a simulated physical memory.
list(APPEND HAL_KERNEL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/hhdm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paging.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mmio.cpp)
# The page-table walker: shared by the loader, the kernel and the host tests.
list(APPEND HAL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptwalk.cpp)
