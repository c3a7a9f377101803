# zelcrypt's tests. Natively: the shared parts, the Linux files and the
# Linux calls' draws as unit tests, and the command-line conventions of the
# Linux binary (under the sanitizers in the test build). The library's own
# calls are tested in tests/linux/. In the Windows build: the calls and the
# pipeline as unit tests, the conventions of zelcrypt.exe under Wine and,
# given the Debian package of a native release
# build (ZELLIB_LINUX_PACKAGE), the package itself and the interop of the two
# tools in both directions.
set(ZEL_TOOL_SHARED_TESTS tool/cipher_calls_test.cpp tool/chunk_pipeline_test.cpp
                           tool/file_state_test.cpp)
if(NOT WIN32)
  zel_test(tool_tests
           SOURCES tool/options_test.cpp tool/bounded_read_test.cpp tool/error_messages_test.cpp
                   tool/file_io_linux_test.cpp tool/linux_calls_test.cpp
                   tool/fake_getrandom_linux.cpp ${ZEL_TOOL_SHARED_TESTS}
           LIBS zel_tool GTest::gtest_main)
  add_test(NAME native.tool COMMAND tool_tests)
  add_test(NAME native.tool_conventions
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tool/conventions.sh $<TARGET_FILE:zelcrypt>
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(native.tool native.tool_conventions PROPERTIES TIMEOUT 120)
else()
  zel_test(tool_tests SOURCES ${ZEL_TOOL_SHARED_TESTS} ${ZEL_HOST_ARCHITECTURE}
           LIBS zel_tool GTest::gtest_main)
  add_test(NAME tool.calls COMMAND tool_tests)
  set_tests_properties(tool.calls PROPERTIES TIMEOUT 120)
  # Sets and shows a file's access control list, for the conventions'
  # check that a replaced file keeps it.
  zel_test(file_acl SOURCES tool/file_acl_windows.cpp)
  target_compile_options(file_acl PRIVATE -municode)
  target_link_options(file_acl PRIVATE -municode)
  add_test(NAME tool.conventions
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tool/conventions.sh
                   ${CMAKE_BINARY_DIR}/bin/zelcrypt.exe ${PROJECT_SOURCE_DIR}
                   $<TARGET_FILE:file_acl>)
  set_tests_properties(tool.conventions PROPERTIES TIMEOUT 180)

  set(ZELLIB_LINUX_PACKAGE "" CACHE FILEPATH
      "zelcrypt_<version>_amd64.deb from a native release build, for the package and interop tests")
  if(ZELLIB_LINUX_PACKAGE)
    # The package itself has no Windows part: the 32-bit build's run tests
    # it; both builds' zelcrypt.exe are tested against it.
    if(ZEL_ARCH STREQUAL x86)
      add_test(NAME tool.deb_package
               COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tool/deb_package.sh ${ZELLIB_LINUX_PACKAGE}
                       ${PROJECT_SOURCE_DIR})
      set_tests_properties(tool.deb_package PROPERTIES TIMEOUT 300)
    endif()
    add_test(NAME tool.cross_interop
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tool/cross_interop.sh ${CMAKE_BINARY_DIR}/bin
                     ${ZELLIB_LINUX_PACKAGE} ${PROJECT_SOURCE_DIR})
    set_tests_properties(tool.cross_interop PROPERTIES TIMEOUT 300)
  else()
    message(STATUS "ZELLIB_LINUX_PACKAGE not set: no package or Linux interop tests")
  endif()
endif()
