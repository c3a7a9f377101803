# libzellib.so.1's calls, natively under AddressSanitizer and UBSan: through
# the shared library as a program links it (native.library), and from the
# library's own objects once per engine tier (native.library_calls.<tier>),
# since the library chooses its tier itself.
zel_test(library_tests SOURCES linux/library_calls_test.cpp tool/fake_getrandom_linux.cpp
         LIBS zellib GTest::gtest_main)
add_test(NAME native.library COMMAND library_tests)

zel_test(library_path_tests
         SOURCES linux/library_calls_test.cpp tool/fake_getrandom_linux.cpp engine/path_main.cpp
                 $<TARGET_OBJECTS:zel_linux>
         LIBS zel_cipher GTest::gtest)
zel_add_path_tests(native.library_calls library_path_tests)
set(_library_tests native.library)
foreach(path ${ZEL_ENGINE_PATHS})
  list(APPEND _library_tests native.library_calls.${path})
endforeach()
set_tests_properties(${_library_tests} PROPERTIES TIMEOUT 120)
