# zelcrypt, the command-line tool, from the same sources on both systems: the
# command line, messages, the calls over the cipher core (in-process: one
# export takes at most 4 GiB, the tool streams any length) and main are
# shared; the files and the random source are per system.
add_library(zel_tool STATIC tool/bounded_read.cpp tool/chunk_pipeline.cpp tool/cipher_calls.cpp
                            tool/error_messages.cpp tool/exit_codes.cpp tool/file_state.cpp
                            tool/help_text.cpp tool/options.cpp)
zel_strict(zel_tool)
target_include_directories(zel_tool PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zel_tool PUBLIC zel_cipher)

add_executable(zelcrypt tool/zelcrypt.cpp)
zel_strict(zelcrypt)
target_link_libraries(zelcrypt PRIVATE zel_tool)
set_target_properties(zelcrypt PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
install(TARGETS zelcrypt RUNTIME DESTINATION bin COMPONENT zelcrypt)

if(WIN32)
  target_sources(zel_tool PRIVATE tool/file_io_windows.cpp tool/call_random_windows.cpp
                                  platform/tier_cap_windows.cpp)
  target_link_libraries(zel_tool PUBLIC advapi32)
  target_link_options(zelcrypt PRIVATE -static -Wl,--gc-sections $<$<CONFIG:Release>:-s>)
else()
  # The vector and key are drawn as libzellib draws them
  # (api/bodies_linux.h), from the library's objects, linked in: the tool
  # runs from its own package alone.
  target_sources(zel_tool PRIVATE tool/file_io_linux.cpp tool/call_random_linux.cpp)
  target_link_libraries(zel_tool PUBLIC zel_linux)
  if(NOT ZELLIB_SANITIZE)
    # Debian's hardening for the packaged binary (position independence is
    # the compiler's default).
    target_compile_options(zel_tool PUBLIC -fstack-protector-strong
                           $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    target_link_options(zelcrypt PRIVATE -Wl,-z,relro,-z,now -Wl,--as-needed
                        $<$<CONFIG:Release>:-s>)
  endif()
  include(tool/package/debian.cmake)
endif()
