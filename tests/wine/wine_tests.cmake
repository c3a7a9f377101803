# Tests of the real DLL (and of the module's parts) under Wine. Every test
# has a timeout so that a hang fails instead of stalling the run.
set(ZEL_WINE_TIMEOUT 120)

# Every host checks that it runs as a process of its build's architecture.
set(ZEL_HOST_ARCHITECTURE host/process_architecture_test.cpp)
zel_test(engine_tests SOURCES ${ZEL_ENGINE_TESTS} ${ZEL_HOST_ARCHITECTURE}
         LIBS zel_cipher GTest::gtest)
# The vector-permute tier against the table path, in each architecture's code.
zel_test(vperm_tests SOURCES engine/vperm_test.cpp ${ZEL_HOST_ARCHITECTURE}
         LIBS zel_cipher GTest::gtest_main)
zel_test(failure_tests SOURCES wine/failure_classes_test.cpp ../api/diagnostic_text.cpp
                               ${ZEL_HOST_ARCHITECTURE}
                               host/host_seh.cpp host/host_seh_${ZEL_ARCH}.cpp host/thread_stack.cpp
                               host/stack_overflow.cpp
         LIBS zel_failure GTest::gtest)
# The calling convention is checked, and what a call leaves on the stack and
# in the vector registers read, by assembly stubs around each call.
enable_language(ASM)
zel_test(dll_tests SOURCES wine/dll_calls_test.cpp wine/dll_failures_test.cpp
                           wine/dll_lifecycle_test.cpp wine/dll_concurrency_test.cpp
                           wine/dll_stack_test.cpp wine/checked_call_${ZEL_ARCH}.S
                           host/host_seh.cpp host/host_seh_${ZEL_ARCH}.cpp host/thread_stack.cpp
                           host/stack_overflow.cpp ${ZEL_HOST_ARCHITECTURE}
         LIBS GTest::gtest_main)
add_dependencies(dll_tests ZelLib ZelLibTest)
zel_test(dll_residue_tests SOURCES wine/dll_residue_test.cpp wine/dll_hardware_path_test.cpp
                                   wine/recorded_call_${ZEL_ARCH}.S ${ZEL_HOST_ARCHITECTURE}
                                   host/host_seh.cpp host/host_seh_${ZEL_ARCH}.cpp
         LIBS GTest::gtest_main)
add_dependencies(dll_residue_tests ZelLib ZelLibTest)
zel_test(hostile_calls SOURCES robust/hostile_calls.cpp LIBS zel_cipher)
add_dependencies(hostile_calls ZelLib)

zel_test(bitsliced_tests SOURCES engine/bitsliced_test.cpp ${ZEL_HOST_ARCHITECTURE}
         LIBS zel_cipher GTest::gtest_main)

zel_add_path_tests(wine.engine engine_tests)
add_test(NAME wine.bitsliced COMMAND bitsliced_tests)
add_test(NAME wine.vperm COMMAND vperm_tests)
add_test(NAME wine.failure COMMAND failure_tests)
add_test(NAME wine.dll COMMAND dll_tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_test(NAME wine.dll_residue COMMAND dll_residue_tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Both DLLs again under each lower cap of the product's tier
# (ZELLIB_MAX_TIER, read at the module's attach): the product DLL and the
# test build's own choice then run that tier, or the highest below it that
# this processor has. The uncapped run above is the widest tier's.
foreach(tier vaes-ymm aes-ni ssse3 bitsliced)
  foreach(program dll dll_residue)
    add_test(NAME wine.${program}.cap_${tier} COMMAND ${program}_tests
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(wine.${program}.cap_${tier} PROPERTIES
                         ENVIRONMENT "ZELLIB_MAX_TIER=${tier}")
  endforeach()
endforeach()
# The key length in a double-byte code page: Wine takes the ANSI code page
# from the locale.
add_test(NAME wine.dll_codepage_932 COMMAND dll_tests --gtest_filter=*KeyLength*
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(wine.dll_codepage_932 PROPERTIES
                     ENVIRONMENT "LC_ALL=ja_JP.UTF-8;ZELLIB_EXPECT_ACP=932")
# Hostile argument sets through the real DLL, with a fixed seed, for a
# bounded time (ZELLIB_HOSTILE_SECONDS).
set(ZELLIB_HOSTILE_SECONDS 15 CACHE STRING "Seconds of hostile calls in the test run")
add_test(NAME robust.hostile_calls COMMAND hostile_calls ${ZELLIB_HOSTILE_SECONDS}
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
zel_test(soak SOURCES robust/soak.cpp host/host_seh.cpp host/host_seh_${ZEL_ARCH}.cpp
                      host/process_resources.cpp)
add_dependencies(soak ZelLib ZelLibTest)
add_test(NAME robust.soak COMMAND soak 10000 100000 WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The soak counts handles from the system's handle table; under Wine 8 that
# query crashes the 64-bit wineserver (and with it every process of the
# prefix) when other processes start or exit meanwhile. It runs alone.
set_tests_properties(robust.soak PROPERTIES RUN_SERIAL TRUE)
# The host's process over a long life with the module: one process per
# case, since a failure may end the process or hang it.
zel_test(host_safety SOURCES host/host_safety.cpp host/host_seh.cpp host/host_seh_${ZEL_ARCH}.cpp
                             host/process_resources.cpp host/thread_stack.cpp host/stack_overflow.cpp
                             host/foreign_stack.cpp
                             wine/checked_call_${ZEL_ARCH}.S)
add_dependencies(host_safety ZelLib ZelLibTest)
# The cases are read from the list the program is built from, so that each
# is named once (host_safety --list prints the same).
set(_host_case_list ${CMAKE_CURRENT_SOURCE_DIR}/host/host_safety_cases.inc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_host_case_list})
file(STRINGS ${_host_case_list} _host_cases REGEX "^ZEL_HOST_CASE\\(")
foreach(_line ${_host_cases})
  if(NOT _line MATCHES "^ZEL_HOST_CASE\\(([a-z0-9_]+), [A-Za-z0-9]+, (all|x86|x64)\\)$")
    message(FATAL_ERROR "host_safety_cases.inc: not a case line: ${_line}")
  endif()
  if(CMAKE_MATCH_2 STREQUAL all OR CMAKE_MATCH_2 STREQUAL ZEL_ARCH)
    add_test(NAME host.${CMAKE_MATCH_1} COMMAND host_safety ${CMAKE_MATCH_1}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
endforeach()
# Each object of the module keeps to its own instruction sets: VEX and EVEX
# code only in the VAES tiers' files, and no EVEX in the ymm tier's.
add_test(NAME build.instruction_sets
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/build/check_instruction_sets.sh ${CMAKE_OBJDUMP}
                 "$<TARGET_OBJECTS:zel_cipher>" "$<TARGET_OBJECTS:ZelLib>"
         COMMAND_EXPAND_LISTS)
# The product module links no table path; the test build does (the
# control). The modules' link maps name what they took (cmake/module.cmake).
add_test(NAME build.table_path
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/build/check_table_path.sh
                 ${CMAKE_BINARY_DIR}/maps/ZelLib.map ${CMAKE_BINARY_DIR}/maps/ZelLibTest.map)
# No tier's object code loads from an address indexed by a byte of a
# value; the table path's does (the control).
add_test(NAME build.table_loads
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/build/check_table_loads.py ${CMAKE_OBJDUMP}
                 "$<TARGET_OBJECTS:zel_cipher>"
         COMMAND_EXPAND_LISTS)
add_test(NAME abi.exports
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/abi/check_exports.sh
                 ${CMAKE_BINARY_DIR}/bin/ZelLib.dll ${ZEL_ARCH})

# The public header compiles alone as strict C99 and as C++.
add_library(header_checks OBJECT header/header_c99.c header/header_cxx.cpp)
target_include_directories(header_checks PRIVATE ${PROJECT_SOURCE_DIR}/api)
target_compile_options(header_checks PRIVATE -Wall -Wextra -pedantic -Werror)
set_target_properties(header_checks PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)

# Host programs built against the installed package, and the tool against
# OpenSSL.
add_test(NAME package.consumers
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run_consumers.sh ${CMAKE_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR} ${ZEL_ARCH})
add_test(NAME tool.openssl_interop
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tool/interop.sh ${CMAKE_BINARY_DIR}/bin
                 ${PROJECT_SOURCE_DIR})

get_property(_wine_tests DIRECTORY PROPERTY TESTS)
set_tests_properties(${_wine_tests} PROPERTIES TIMEOUT ${ZEL_WINE_TIMEOUT})
# The long-running ones get more room on a slow machine.
set_tests_properties(robust.hostile_calls wine.dll wine.dll.cap_vaes-ymm wine.dll.cap_aes-ni
                     wine.dll.cap_ssse3 wine.dll.cap_bitsliced PROPERTIES TIMEOUT 300)
# 10,000 cycles of 16 threads: about 2 minutes under Wine on a quiet machine.
set_tests_properties(robust.soak PROPERTIES TIMEOUT 600)
# The consumers include a build of the module with the default build type.
set_tests_properties(package.consumers PROPERTIES TIMEOUT 600)
