# The cipher core, natively, under AddressSanitizer and UBSan, with an
# OpenSSL cross-check of AES-CBC.
find_package(OpenSSL REQUIRED)

zel_test(engine_tests SOURCES ${ZEL_ENGINE_TESTS} LIBS zel_cipher GTest::gtest_main)
zel_test(openssl_crosscheck_tests SOURCES native/openssl_crosscheck_test.cpp
         LIBS zel_cipher OpenSSL::Crypto GTest::gtest_main)

add_test(NAME native.engine COMMAND engine_tests)
add_test(NAME native.openssl_crosscheck COMMAND openssl_crosscheck_tests)
set_tests_properties(native.engine native.openssl_crosscheck PROPERTIES TIMEOUT 120)
