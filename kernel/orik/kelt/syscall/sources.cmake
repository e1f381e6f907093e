# System calls: the numbers (generated from syscall_ids.tsv), FreeBSD's name
# table for the report of unimplemented calls (generated from
# freebsd_syscallnames.tsv, or the file named by VORN_SYSCALL_NAME_TABLE) and
# the dispatcher.

set(VORN_SYSCALL_IDS_TABLE ${CMAKE_CURRENT_LIST_DIR}/syscall_ids.tsv)
add_custom_command(
    OUTPUT ${VORN_GEN}/syscall_ids.hpp
    COMMAND ${CMAKE_COMMAND} -DIN=${VORN_SYSCALL_IDS_TABLE} -DOUT=${VORN_GEN}/syscall_ids.hpp
            -P ${CMAKE_SOURCE_DIR}/cmake/gen_syscall_ids.cmake
    DEPENDS ${VORN_SYSCALL_IDS_TABLE} ${CMAKE_SOURCE_DIR}/cmake/gen_syscall_ids.cmake
            ${CMAKE_SOURCE_DIR}/cmake/write_if_changed.cmake
    COMMENT "Generating syscall_ids.hpp")

# FreeBSD's system-call name table as "number<TAB>name" rows, kept in the tree
# (freebsd_syscallnames.tsv). VORN_SYSCALL_NAME_TABLE may name another table of
# the same form instead; the build stops when the file is missing.
set(VORN_SYSCALL_NAME_TABLE ${CMAKE_CURRENT_LIST_DIR}/freebsd_syscallnames.tsv CACHE FILEPATH
    "FreeBSD system-call name table (number<TAB>name)")
if(NOT EXISTS "${VORN_SYSCALL_NAME_TABLE}")
    message(FATAL_ERROR "VORN_SYSCALL_NAME_TABLE=${VORN_SYSCALL_NAME_TABLE} does not exist")
endif()
set(vorn_names_file "${VORN_SYSCALL_NAME_TABLE}")
set(vorn_names_deps ${vorn_names_file} ${CMAKE_SOURCE_DIR}/cmake/gen_syscallnames.cmake
    ${CMAKE_SOURCE_DIR}/cmake/write_if_changed.cmake)
add_custom_command(
    OUTPUT ${VORN_GEN}/syscallnames.cpp
    COMMAND ${CMAKE_COMMAND} "-DIN=${vorn_names_file}" -DOUT=${VORN_GEN}/syscallnames.cpp
            -P ${CMAKE_SOURCE_DIR}/cmake/gen_syscallnames.cmake
    DEPENDS ${vorn_names_deps}
    COMMENT "Generating syscallnames.cpp")
# The tests compare the generated table with the file it came from.
file(CONFIGURE OUTPUT ${VORN_GEN}/syscallnames_source.hpp CONTENT
"// Generated at configure time: the name file syscallnames.cpp was made from.
// For the host tests only.
#pragma once
#define VORN_SYSCALL_NAMES_FILE \"${vorn_names_file}\"
")

add_custom_target(syscall_ids DEPENDS ${VORN_GEN}/syscall_ids.hpp ${VORN_GEN}/syscallnames.cpp)
list(APPEND VORN_GENERATED_DEPS syscall_ids)

# The gate and the dispatcher, with the scheduler and the program loader they
# hand work to. SYSCALL_PEER_SOURCES are the two modules the dispatcher's own
# tests replace with controllable fakes (tests/syscall/sched_proc_fake.cpp);
# every other host test runs the real ones.
set(SYSCALL_PEER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../sched/sched.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../proc/proc.cpp)
set(SYSCALL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp
    ${VORN_GEN}/syscallnames.cpp
    ${SYSCALL_PEER_SOURCES})
set_source_files_properties(${VORN_GEN}/syscallnames.cpp PROPERTIES GENERATED TRUE)

# The SYSCALL entry stub runs only on the machine.
set(SYSCALL_TARGET_SOURCES
    ${CMAKE_SOURCE_DIR}/hal/entry/syscall_entry.S)

set(SYSCALL_TEST_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/syscall/syscall_ids_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/syscall/gate_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/sched/sched_fixture.cpp
    ${CMAKE_SOURCE_DIR}/tests/sched/rotation_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/sched/spawn_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/sched/fx_state_test.cpp)

# The dispatcher's tests, linked with the fakes in place of SYSCALL_PEER_SOURCES
# (their own test program, tests/CMakeLists.txt).
set(DISPATCH_TEST_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/syscall/sched_proc_fake.cpp
    ${CMAKE_SOURCE_DIR}/tests/syscall/report_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/syscall/dispatch_test.cpp)
