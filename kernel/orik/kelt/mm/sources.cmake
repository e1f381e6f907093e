# Memory: frames, the bootstrap heap, address spaces, user-pointer checks and
# the start-up stages that bring them up.
set(MM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pmm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/heap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vmm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uaccess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mmstart.cpp)
set(MM_TEST_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/mm/hhdm_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/mm/pmm_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/mm/heap_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/mm/paging_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/mm/ptwalk_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/mm/mmio_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/mm/vmm_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/mm/uaccess_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/mm/mmstart_test.cpp)
