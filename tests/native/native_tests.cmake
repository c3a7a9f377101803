# The cipher core, natively, under AddressSanitizer and UBSan, with an
# OpenSSL cross-check of AES-CBC.
find_package(OpenSSL REQUIRED)

zel_test(engine_tests SOURCES ${ZEL_ENGINE_TESTS} LIBS zel_cipher GTest::gtest)
zel_test(openssl_crosscheck_tests SOURCES native/openssl_crosscheck_test.cpp engine/path_main.cpp
         LIBS zel_cipher OpenSSL::Crypto GTest::gtest)

zel_test(bitsliced_tests SOURCES engine/bitsliced_test.cpp LIBS zel_cipher GTest::gtest_main)

zel_add_path_tests(native.engine engine_tests)
# No tier's object code loads from an address indexed by a byte of a
# value; the table path's does (the control). The objects are those built
# without the sanitizers.
add_test(NAME build.table_loads
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/build/check_table_loads.py ${CMAKE_OBJDUMP}
                 "$<TARGET_OBJECTS:zel_cipher_inspected>"
         COMMAND_EXPAND_LISTS)
add_test(NAME native.bitsliced COMMAND bitsliced_tests)
zel_add_path_tests(native.openssl_crosscheck openssl_crosscheck_tests)
# The vector-permute tier against the table path.
zel_test(vperm_tests SOURCES engine/vperm_test.cpp LIBS zel_cipher GTest::gtest_main)
add_test(NAME native.vperm COMMAND vperm_tests)
# The examples for .NET, Python and Delphi, compiled from
# docs/languages.md itself (Mono's mcs and mono, python3, Free Pascal). The
# C# one runs beside the recording stand-in of tests/languages/.
add_test(NAME docs.language_declarations
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/docs/language_declarations.sh
                 ${PROJECT_SOURCE_DIR}/docs/languages.md ${CMAKE_BINARY_DIR}/language_declarations
                 ${ZEL_DOTNET_ASSEMBLY} $<TARGET_FILE:recording_library> ${PROJECT_SOURCE_DIR})

get_property(_native_tests DIRECTORY PROPERTY TESTS)
set_tests_properties(${_native_tests} PROPERTIES TIMEOUT 120)
