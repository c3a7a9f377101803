# The self-test kit (ZelLib-<version>-selftest-win32.zip and -win64.zip):
# zelselftest.exe and the Windows test programs it runs, each case in a
# process of its own. The runner's case list is written from this build's
# own test registration (case_list.py): every add_test whose command is a
# program of this build is a case of the kit, and every test of a GoogleTest
# program a case of its own, so that a program or test added anywhere under
# tests/ is in the kit without being named here. tools/test runs them through
# the runner from the unpacked kits, and CTest runs the rest.

zel_test(zelselftest SOURCES kit/zelselftest.cpp kit/child_process.cpp kit/machine.cpp
                             kit/mitigations.cpp
         LIBS version)
zel_test(windows_only SOURCES kit/windows_only.cpp kit/mitigations.cpp host/host_seh.cpp
                              host/host_seh_${ZEL_ARCH}.cpp
         LIBS psapi)
add_dependencies(windows_only ZelLib ZelLibTest)

# What only real Windows shows, each case asking the system whether its
# feature is in force and skipping (77) when it is not.
if(ZEL_ARCH STREQUAL x86)
  add_test(NAME windows.sehop_faulting_calls COMMAND windows_only sehop_faulting_calls
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(windows.sehop_faulting_calls PROPERTIES SKIP_RETURN_CODE 77
                       LABELS "sehop;real-windows" TIMEOUT 120)
else()
  # A hardened host, which GNU ld cannot link: clang and lld-link, shadow-stack
  # compatible (/CETCOMPAT) and with Control Flow Guard (/guard:cf).
  find_program(ZELLIB_CLANG NAMES clang clang-14 REQUIRED)
  set(_hardened_host ${CMAKE_BINARY_DIR}/bin/hardened_host.exe)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-libgcc-file-name
                  OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_libgcc_dir "${_libgcc}" DIRECTORY)
  add_custom_command(OUTPUT ${_hardened_host}
                     COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/kit/link_hardened_host.sh
                             ${ZELLIB_CLANG} ${CMAKE_CURRENT_SOURCE_DIR}/kit/hardened_host.c
                             ${CMAKE_CURRENT_SOURCE_DIR}/kit/guard_load_config_x64.S
                             ${PROJECT_SOURCE_DIR} ${_libgcc_dir} ${_hardened_host}
                     DEPENDS kit/hardened_host.c kit/guard_load_config_x64.S
                             kit/link_hardened_host.sh ${PROJECT_SOURCE_DIR}/api/ZelLib.h
                     COMMENT "Hardened host (clang, lld-link /CETCOMPAT /guard:cf)" VERBATIM)
  add_custom_target(hardened_host ALL DEPENDS ${_hardened_host})
  foreach(feature cet cfg)
    add_test(NAME windows.${feature}_host_calls
             COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${_hardened_host} ${feature}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(windows.${feature}_host_calls PROPERTIES SKIP_RETURN_CODE 77
                         LABELS real-windows TIMEOUT 120)
  endforeach()
  # 64-bit Wine hands no stack overflow to any handler: these show their
  # whole point on real Windows only (they skip or check less where the
  # platform's own overflow never reaches a handler).
  set_tests_properties(wine.failure PROPERTIES
                       LABELS "real-windows=FaultGuard.CatchesStackOverflowsOneAfterAnother")
  set_tests_properties(host.short_stack_good_call host.short_stack_faulting_call
                       host.host_guard_page_survives PROPERTIES LABELS real-windows)
endif()
add_test(NAME windows.generator_output_scan COMMAND windows_only generator_output_scan
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(windows.generator_output_scan PROPERTIES LABELS "report;real-windows"
                     TIMEOUT 120)
# Figures of the hardware path against the table path, alone on the machine.
add_test(NAME windows.benchmark COMMAND windows_only benchmark
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(windows.benchmark PROPERTIES LABELS report RUN_SERIAL TRUE TIMEOUT 120)

# The control that shows the kit catches what it checks: the test build with
# one guarantee switched off (the stack a call used is not overwritten when
# it returns), built from the test build's own sources and .def, put in
# place of tests\ZelLibTest.dll by tools/test, where the runner must fail.
# (In the top folder, whose relative source names the module's lists use.)
function(zel_kit_broken_module)
  get_target_property(_test_sources ZelLibTest SOURCES)
  get_target_property(_test_def ZelLibTest LINK_DEPENDS)
  file(RELATIVE_PATH _test_def "${PROJECT_SOURCE_DIR}" "${_test_def}")
  zel_add_module(ZelLibTestBroken ${_test_def} ${_test_sources})
  target_compile_definitions(ZelLibTestBroken PRIVATE ZELLIB_TEST_HOOKS ZELLIB_BROKEN_STACK_BURN)
  set_target_properties(ZelLibTestBroken PROPERTIES OUTPUT_NAME ZelLibTest EXCLUDE_FROM_ALL TRUE
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/broken)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zel_kit_broken_module)

# At the end of the tests' folder, when every program and test is
# registered: the GoogleTest programs, then the case list at build time.
function(zel_kit_case_list)
  get_property(_targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  set(_gtest_programs "")
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    get_target_property(_libs ${_t} LINK_LIBRARIES)
    if(_type STREQUAL EXECUTABLE AND "${_libs}" MATCHES "GTest::")
      string(APPEND _gtest_programs "$<TARGET_FILE_NAME:${_t}>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/kit-gtest-programs.txt CONTENT "${_gtest_programs}")
  add_custom_target(selftest_cases ALL
                    COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/kit/case_list.py
                            ${CMAKE_CTEST_COMMAND} ${CMAKE_CROSSCOMPILING_EMULATOR}
                            ${CMAKE_BINARY_DIR}/bin ${CMAKE_BINARY_DIR}/kit-gtest-programs.txt
                            ${CMAKE_BINARY_DIR}/bin/selftest-cases.txt
                            ${CMAKE_BINARY_DIR}/kit-ctest-exclude.txt
                    COMMENT "The self-test kit's case list" VERBATIM)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL zel_kit_case_list)
