# Portable library code: in both freestanding programs and in the host tests.
set(LIB_SOURCES ${CMAKE_CURRENT_LIST_DIR}/fmt.cpp)
# Only in the freestanding programs (the host's C library has its own).
set(LIB_TARGET_SOURCES ${CMAKE_CURRENT_LIST_DIR}/mem.cpp)
