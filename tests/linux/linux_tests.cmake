# libzellib.so.1's calls, natively under AddressSanitizer and UBSan: through
# the shared library as a program links it (native.library), and from the
# library's own objects once per engine path (native.library_calls.<path>),
# since the library chooses its tier itself.
zel_test(library_tests SOURCES linux/library_calls_test.cpp tool/fake_getrandom_linux.cpp
         LIBS zellib GTest::gtest_main)
add_test(NAME native.library COMMAND library_tests)

zel_test(library_path_tests
         SOURCES linux/library_calls_test.cpp tool/fake_getrandom_linux.cpp engine/path_main.cpp
                 $<TARGET_OBJECTS:zel_linux>
         LIBS zel_cipher GTest::gtest)
zel_add_path_tests(native.library_calls library_path_tests)
set_tests_properties(native.library native.library_calls.hardware native.library_calls.ymm
                     native.library_calls.zmm native.library_calls.table PROPERTIES TIMEOUT 120)
