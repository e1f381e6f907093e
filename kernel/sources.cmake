set(KERNEL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/orik/kelt/kelt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/orik/kelt/klog/klog.cpp)
set(KERNEL_TEST_SOURCES)

# Subsystems list their own files.
set(MM_SOURCES)
set(MM_TEST_SOURCES)
include(${CMAKE_CURRENT_LIST_DIR}/orik/kelt/mm/sources.cmake OPTIONAL)
list(APPEND KERNEL_SOURCES ${MM_SOURCES})
list(APPEND KERNEL_TEST_SOURCES ${MM_TEST_SOURCES})

# System calls and the scheduler.
set(SYSCALL_SOURCES)
set(SYSCALL_TARGET_SOURCES)
set(SYSCALL_TEST_SOURCES)
include(${CMAKE_CURRENT_LIST_DIR}/orik/kelt/syscall/sources.cmake OPTIONAL)
list(APPEND KERNEL_SOURCES ${SYSCALL_SOURCES})
list(APPEND KERNEL_TEST_SOURCES ${SYSCALL_TEST_SOURCES})
