set(KERNEL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/orik/kelt/kelt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/orik/kelt/klog/klog.cpp)
set(KERNEL_TEST_SOURCES)
