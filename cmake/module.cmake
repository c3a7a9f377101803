# ZelLib.dll and its test build ZelLibTest.dll, from the same sources.

# Everything that runs inside the module but the exported interface.
enable_language(ASM)
set(ZEL_PLATFORM_SOURCES
    platform/ansi_char_count.cpp
    platform/fault_guard.cpp
    platform/guard_frame_x86.S
    platform/guard_frame_x86.cpp
    platform/guard_pages.cpp
    platform/invalid_parameter.cpp
    platform/memory_probe.cpp
    platform/module_image.cpp
    platform/random_words.cpp
    platform/stack_room.cpp
    platform/unwind_tables.cpp)
set(ZEL_FAILURE_SOURCES
    failure/fault_translator.cpp
    failure/invalid_parameter_exception.cpp
    failure/invalid_parameter_handler.cpp
    failure/seh_exception.cpp)
# Inside the module only: its entry, its exports, and what it replaces of the
# statically linked run-time (the allocator, emulated TLS, the run-time's
# semaphores).
set(ZEL_API_SOURCES
    api/bodies.cpp
    api/call_scope.cpp
    api/diagnostic_text.cpp
    api/dll_main.cpp
    api/exports.cpp
    api/library.cpp
    api/own_memory.cpp
    api/trap_frame.cpp
    platform/emulated_tls.cpp
    platform/module_allocator.cpp
    platform/runtime_semaphores.cpp)

# The failure classes, hooks and guards, for unit tests that link them into a
# test program directly.
add_library(zel_failure STATIC ${ZEL_FAILURE_SOURCES} ${ZEL_PLATFORM_SOURCES})
zel_strict(zel_failure)
target_include_directories(zel_failure PUBLIC ${PROJECT_SOURCE_DIR})

# Only system DLLs may be imported: the C++ run-time and libgcc are linked
# in. The module takes them from the compiler's win32 thread variant, which
# needs no winpthreads: the posix variant's winpthreads keeps a thread
# record for the loading thread that no unload frees (two handles and ~19 KB
# lost per LoadLibrary/FreeLibrary cycle). The module uses no C++ thread
# facilities, so nothing in its objects depends on the variant.
execute_process(COMMAND i686-w64-mingw32-g++-win32 -print-libgcc-file-name
                OUTPUT_VARIABLE _win32_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(ZEL_WIN32_RUNTIME_DIR "${_win32_libgcc}" DIRECTORY)
if(NOT EXISTS "${ZEL_WIN32_RUNTIME_DIR}/libstdc++.a")
  message(FATAL_ERROR "no win32-thread C++ run-time at ${ZEL_WIN32_RUNTIME_DIR}")
endif()

# The .def gives the exports their undecorated names and ordinals; the
# import library is made from it (dlltool -k keeps the decorated symbol for
# the linker and the plain name for the loader).
function(zel_add_module name def)
  add_library(${name} SHARED ${ZEL_API_SOURCES} ${ZEL_FAILURE_SOURCES} ${ZEL_PLATFORM_SOURCES}
                             api/ZelLib.rc ${ARGN})
  zel_strict(${name})
  target_compile_definitions(${name} PRIVATE "ZELLIB_API=")
  target_link_libraries(${name} PRIVATE zel_cipher)
  target_link_options(${name} BEFORE PRIVATE "-L${ZEL_WIN32_RUNTIME_DIR}")
  # Release builds drop the symbols and the run-time's debug sections.
  target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--kill-at -Wl,--dynamicbase -Wl,--nxcompat -Wl,--gc-sections
                      $<$<CONFIG:Release>:-s>
                      "${PROJECT_SOURCE_DIR}/${def}")
  # The linker's own import library (undecorated symbols after --kill-at,
  # which stdcall callers cannot link against) is set aside.
  set_target_properties(${name} PROPERTIES PREFIX ""
                        ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/linker-implib"
                        LINK_DEPENDS "${PROJECT_SOURCE_DIR}/${def}")
  set(implib "${CMAKE_BINARY_DIR}/bin/lib${name}.dll.a")
  add_custom_command(TARGET ${name} POST_BUILD
                     COMMAND ${CMAKE_DLLTOOL} -k -d "${PROJECT_SOURCE_DIR}/${def}" -l "${implib}"
                     COMMENT "Import library for ${name}.dll"
                     BYPRODUCTS "${implib}")
endfunction()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

zel_add_module(ZelLib api/ZelLib.def)
if(ZELLIB_TESTS)
  zel_add_module(ZelLibTest api/ZelLibTest.def api/test_hooks.cpp platform/test_switches.cpp)
  target_compile_definitions(ZelLibTest PRIVATE ZELLIB_TEST_HOOKS)
endif()

# The import library for Microsoft's linker, from the same .def.
find_program(ZELLIB_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(ZEL_MSVC_IMPLIB "${CMAKE_BINARY_DIR}/bin/ZelLib.lib")
add_custom_command(TARGET ZelLib POST_BUILD
                   COMMAND ${ZELLIB_LLVM_DLLTOOL} -m i386 -k -d "${PROJECT_SOURCE_DIR}/api/ZelLib.def"
                           -l "${ZEL_MSVC_IMPLIB}"
                   COMMENT "Import library for Microsoft's linker"
                   BYPRODUCTS "${ZEL_MSVC_IMPLIB}")

# The install layout: bin/ (DLL, tool), include/, lib/ (both import
# libraries, the .def) and lib/cmake/ZelLib (the CMake package).
include(CMakePackageConfigHelpers)
install(TARGETS ZelLib RUNTIME DESTINATION bin)
install(FILES api/ZelLib.h DESTINATION include)
install(FILES "${CMAKE_BINARY_DIR}/bin/libZelLib.dll.a" "${ZEL_MSVC_IMPLIB}" api/ZelLib.def
        DESTINATION lib)
configure_package_config_file(cmake/ZelLibConfig.cmake.in
                              "${CMAKE_BINARY_DIR}/ZelLibConfig.cmake"
                              INSTALL_DESTINATION lib/cmake/ZelLib)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/ZelLibConfigVersion.cmake"
                                 VERSION ${ZELLIB_PRODUCT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/ZelLibConfig.cmake" "${CMAKE_BINARY_DIR}/ZelLibConfigVersion.cmake"
        DESTINATION lib/cmake/ZelLib)
install(FILES README.md DESTINATION share/doc/ZelLib)

# The release archive: cpack -G ZIP, named with the product version.
set(CPACK_PACKAGE_NAME ZelLib)
set(CPACK_PACKAGE_VERSION ${ZELLIB_PRODUCT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "ZelLib-${ZELLIB_PRODUCT_VERSION}-win32")
set(CPACK_GENERATOR ZIP)
include(CPack)
