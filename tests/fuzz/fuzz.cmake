# The cipher core's differential fuzzer, and a bounded run of it as a test:
# new inputs go to a corpus folder in the build, the committed seeds are
# only read.
find_package(OpenSSL REQUIRED)
find_library(ZELLIB_MCRYPT mcrypt REQUIRED)
add_executable(cipher_fuzzer tests/fuzz/cipher_fuzzer.cpp)
zel_strict(cipher_fuzzer)
target_link_libraries(cipher_fuzzer PRIVATE zel_cipher OpenSSL::Crypto ${ZELLIB_MCRYPT})
target_link_options(cipher_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)

set(ZELLIB_FUZZ_SECONDS 60 CACHE STRING "Seconds of fuzzing in the test run")
enable_testing()
add_test(NAME fuzz.cipher
         COMMAND ${CMAKE_COMMAND} -E env UBSAN_OPTIONS=halt_on_error=1
                 $<TARGET_FILE:cipher_fuzzer> -max_total_time=${ZELLIB_FUZZ_SECONDS}
                 -print_final_stats=1 ${CMAKE_BINARY_DIR}/corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/seeds)
set_tests_properties(fuzz.cipher PROPERTIES TIMEOUT 600)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/corpus)
