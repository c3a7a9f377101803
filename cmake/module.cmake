# ZelLib.dll and its test build ZelLibTest.dll, from the same sources.

# The module's sources, one list per folder (docs/layout.md says what each
# holds).
enable_language(ASM)
# guard/: the fault guard and what it stands on.
set(ZEL_GUARD_SOURCES
    guard/fault_guard.cpp
    guard/guard_frame_${ZEL_ARCH}.S
    guard/guard_frame_${ZEL_ARCH}.cpp
    guard/guard_pages.cpp)
# platform/: services of the operating system.
set(ZEL_PLATFORM_SOURCES
    platform/ansi_char_count.cpp
    platform/memory_probe.cpp
    platform/module_image.cpp
    platform/random_words.cpp
    platform/stack_room.cpp
    platform/tier_cap_windows.cpp)
# runtime/: what the module replaces of the statically linked C++ run-time's
# process-wide state and start-up work, so that an unload leaves nothing
# behind. Only the invalid-parameter hook is needed outside the module, by
# the failure classes' unit tests. The others would replace the test
# program's own.
set(ZEL_RUNTIME_HOOK_SOURCES runtime/invalid_parameter.cpp)
set(ZEL_RUNTIME_SOURCES
    runtime/emulated_tls.cpp
    runtime/module_allocator.cpp
    runtime/runtime_semaphores.cpp
    runtime/unwind_tables_${ZEL_ARCH}.cpp)
set(ZEL_FAILURE_SOURCES
    failure/fault_translator.cpp
    failure/invalid_parameter_exception.cpp
    failure/invalid_parameter_handler.cpp
    failure/seh_exception.cpp)
# api/: the module's entry, its exports and the library object.
set(ZEL_API_SOURCES
    api/bodies.cpp
    api/call_exit.cpp
    api/call_mark.cpp
    api/call_state.cpp
    api/diagnostic_text.cpp
    api/dll_main.cpp
    api/engine_set.cpp
    api/exports.cpp
    api/library.cpp
    api/own_memory.cpp
    api/trap_frame.cpp)
# testbuild/: only in ZelLibTest.dll (test_switches.h folds to constants in
# the product build).
set(ZEL_TESTBUILD_SOURCES testbuild/test_hooks.cpp testbuild/test_switches.cpp)

# The failure classes, hooks and guards, for unit tests that link them into a
# test program directly.
add_library(zel_failure STATIC ${ZEL_FAILURE_SOURCES} ${ZEL_GUARD_SOURCES} ${ZEL_PLATFORM_SOURCES}
                               ${ZEL_RUNTIME_HOOK_SOURCES})
zel_strict(zel_failure)
target_include_directories(zel_failure PUBLIC ${PROJECT_SOURCE_DIR})
# The random generator (advapi32's SystemFunction036) is imported, so that
# the loader maps it with the module and unmaps it with the module's last
# reference.
target_link_libraries(zel_failure PUBLIC advapi32)

# Only system DLLs may be imported: the C++ run-time and libgcc are linked
# in. The module takes them from the compiler's win32 thread variant, which
# needs no winpthreads: the posix variant's winpthreads keeps a thread
# record for the loading thread that no unload frees (two handles and ~19 KB
# lost per LoadLibrary/FreeLibrary cycle). The module uses no C++ thread
# facilities, so nothing in its objects depends on the variant.
if(ZEL_ARCH STREQUAL x64)
  set(ZEL_MINGW_TRIPLE x86_64-w64-mingw32)
  set(ZEL_LLVM_MACHINE i386:x86-64)
  set(ZEL_PACKAGE_SYSTEM win64)
else()
  set(ZEL_MINGW_TRIPLE i686-w64-mingw32)
  set(ZEL_LLVM_MACHINE i386)
  set(ZEL_PACKAGE_SYSTEM win32)
endif()
execute_process(COMMAND ${ZEL_MINGW_TRIPLE}-g++-win32 -print-libgcc-file-name
                OUTPUT_VARIABLE _win32_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(ZEL_WIN32_RUNTIME_DIR "${_win32_libgcc}" DIRECTORY)
if(NOT EXISTS "${ZEL_WIN32_RUNTIME_DIR}/libstdc++.a")
  message(FATAL_ERROR "no win32-thread C++ run-time at ${ZEL_WIN32_RUNTIME_DIR}")
endif()

# The .def gives the exports their undecorated names and ordinals; the
# import library is made from it (dlltool -k keeps the decorated symbol for
# the linker and the plain name for the loader). Each architecture has its
# own: x86's names carry stdcall's argument sizes, x86-64's carry none.
# dlltool names the library's members and internal symbols after the path
# it is given, so it is given the bare file name, in the folder it writes,
# and the library is the same wherever the build is.
function(zel_add_module name def)
  add_library(${name} SHARED ${ZEL_API_SOURCES} ${ZEL_FAILURE_SOURCES} ${ZEL_GUARD_SOURCES}
                             ${ZEL_PLATFORM_SOURCES} ${ZEL_RUNTIME_HOOK_SOURCES}
                             ${ZEL_RUNTIME_SOURCES} api/ZelLib.rc ${ARGN})
  zel_strict(${name})
  target_compile_definitions(${name} PRIVATE "ZELLIB_API=")
  target_link_libraries(${name} PRIVATE zel_cipher advapi32)
  target_link_options(${name} BEFORE PRIVATE "-L${ZEL_WIN32_RUNTIME_DIR}")
  # Release builds drop the symbols and the run-time's debug sections.
  # The link map (build/maps/, not installed) names every object the
  # module took from the static libraries: tests/build reads it.
  target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--kill-at -Wl,--dynamicbase -Wl,--nxcompat -Wl,--gc-sections
                      $<$<CONFIG:Release>:-s>
                      "-Wl,-Map=${CMAKE_BINARY_DIR}/maps/${name}.map"
                      "${PROJECT_SOURCE_DIR}/${def}")
  # The linker's own import library (undecorated symbols after --kill-at,
  # which stdcall callers cannot link against) is set aside.
  set_target_properties(${name} PROPERTIES PREFIX ""
                        ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/linker-implib"
                        LINK_DEPENDS "${PROJECT_SOURCE_DIR}/${def}")
  set(implib "lib${name}.dll.a")
  add_custom_command(TARGET ${name} POST_BUILD
                     COMMAND ${CMAKE_DLLTOOL} -k --deterministic-libraries
                             -d "${PROJECT_SOURCE_DIR}/${def}" -l "${implib}"
                     WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/bin"
                     COMMENT "Import library for ${name}.dll"
                     BYPRODUCTS "${CMAKE_BINARY_DIR}/bin/${implib}")
endfunction()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/maps)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

zel_add_module(ZelLib api/ZelLib_${ZEL_ARCH}.def)
if(ZELLIB_TESTS)
  zel_add_module(ZelLibTest testbuild/ZelLibTest_${ZEL_ARCH}.def ${ZEL_TESTBUILD_SOURCES})
  target_compile_definitions(ZelLibTest PRIVATE ZELLIB_TEST_HOOKS)
endif()

# The import library for Microsoft's linker, from the same .def.
find_program(ZELLIB_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(ZEL_MSVC_IMPLIB "${CMAKE_BINARY_DIR}/bin/ZelLib.lib")
add_custom_command(TARGET ZelLib POST_BUILD
                   COMMAND ${ZELLIB_LLVM_DLLTOOL} -m ${ZEL_LLVM_MACHINE} -k
                           -d "${PROJECT_SOURCE_DIR}/api/ZelLib_${ZEL_ARCH}.def"
                           -l "${ZEL_MSVC_IMPLIB}"
                   COMMENT "Import library for Microsoft's linker"
                   BYPRODUCTS "${ZEL_MSVC_IMPLIB}")

# The install layout: bin/ (DLL, tool), include/, lib/ (both import
# libraries, the .def) and lib/cmake/ZelLib (the CMake package).
include(CMakePackageConfigHelpers)
install(TARGETS ZelLib RUNTIME DESTINATION bin)
install(FILES api/ZelLib.h DESTINATION include)
# The declarations for Delphi and Free Pascal, and for VB6 and VBA.
install(FILES languages/pascal/ZelLib.pas languages/vb/ZelLib.bas DESTINATION include)
install(FILES "${CMAKE_BINARY_DIR}/bin/libZelLib.dll.a" "${ZEL_MSVC_IMPLIB}" DESTINATION lib)
install(FILES api/ZelLib_${ZEL_ARCH}.def DESTINATION lib RENAME ZelLib.def)
configure_package_config_file(cmake/ZelLibConfig.cmake.in
                              "${CMAKE_BINARY_DIR}/ZelLibConfig.cmake"
                              INSTALL_DESTINATION lib/cmake/ZelLib)
# The version file accepts the same major version built for the consumer's
# system and pointer size, and names the package that fits to any other
# consumer: the other archive, or the Linux package.
math(EXPR ZEL_POINTER_BITS "8 * ${CMAKE_SIZEOF_VOID_P}")
set(ZEL_PACKAGE_CMAKE_SYSTEM Windows)
set(ZEL_PACKAGE_ELSEWHERE "install libzellib-dev, ZelLib's package for Linux, instead")
set(ZEL_PACKAGE_OTHER_SIZE "use ZelLib-${ZELLIB_PRODUCT_VERSION}-win\${_zellib_bits} instead")
configure_file(cmake/ZelLibConfigVersion.cmake.in "${CMAKE_BINARY_DIR}/ZelLibConfigVersion.cmake"
               @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/ZelLibConfig.cmake" "${CMAKE_BINARY_DIR}/ZelLibConfigVersion.cmake"
        DESTINATION lib/cmake/ZelLib)
install(FILES README.md DESTINATION share/doc/ZelLib)
install(FILES ${ZEL_DOCUMENTS} DESTINATION share/doc/ZelLib/docs)

# The release archive, ZelLib-<version>-win32.zip or -win64.zip, is this
# install tree under one folder of that name (tools/package, with
# tools/release-zip).
