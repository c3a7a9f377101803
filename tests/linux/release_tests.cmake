# The Linux library's Debian packages and the Python package, as released
# in out/ (ZELLIB_RELEASE_DIR, which tools/test sets after tools/package):
# run from the 32-bit Windows test build, beside the test of zelcrypt's
# package, since only the release has all of them (the wheel carries the
# DLLs). The Windows CMake package's refusal of a Linux project is
# package.consumers' (tests/consumer/run_consumers.sh).
set(ZELLIB_RELEASE_DIR "" CACHE PATH
    "out/ of tools/package, for the tests of the Linux library's and the Python package")
if(ZELLIB_RELEASE_DIR AND ZEL_ARCH STREQUAL x86)
  add_test(NAME linux.library_package
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/linux/library_package.sh ${ZELLIB_RELEASE_DIR}
                   ${PROJECT_SOURCE_DIR})
  add_test(NAME linux.python
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/python/run_tests.sh ${ZELLIB_RELEASE_DIR}
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(linux.library_package linux.python PROPERTIES TIMEOUT 300)
elseif(NOT ZELLIB_RELEASE_DIR)
  message(STATUS "ZELLIB_RELEASE_DIR not set: no tests of the Linux library's or the Python package")
endif()
