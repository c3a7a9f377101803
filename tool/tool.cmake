# zelcrypt, the command-line tool, from the same sources on both systems: the
# command line, messages and main are shared; the files and the cipher calls
# are per system. On Windows it is a host of ZelLib.dll, linked at load time
# like any other; on Linux it makes the same calls in-process over the
# cipher core.
add_library(zel_tool STATIC tool/bounded_read.cpp tool/error_messages.cpp tool/exit_codes.cpp
                            tool/help_text.cpp tool/options.cpp)
zel_strict(zel_tool)
target_include_directories(zel_tool PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zel_tool PUBLIC zel_cipher)

add_executable(zelcrypt tool/zelcrypt.cpp)
zel_strict(zelcrypt)
target_link_libraries(zelcrypt PRIVATE zel_tool)
set_target_properties(zelcrypt PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
install(TARGETS zelcrypt RUNTIME DESTINATION bin)

if(WIN32)
  target_sources(zel_tool PRIVATE tool/file_io_windows.cpp tool/cipher_calls_windows.cpp)
  add_dependencies(zelcrypt ZelLib)
  target_link_libraries(zelcrypt PRIVATE "${CMAKE_BINARY_DIR}/bin/libZelLib.dll.a")
  target_link_options(zelcrypt PRIVATE -static -Wl,--gc-sections $<$<CONFIG:Release>:-s>)
else()
  target_sources(zel_tool PRIVATE tool/file_io_linux.cpp tool/cipher_calls_linux.cpp
                                  tool/random_words_linux.cpp platform/tier_cap_linux.cpp)
  # ZelLib.h declares the DLL's imports with __declspec(dllimport); on Linux
  # it is read for its codes alone, so ZELLIB_API is defined away
  # (ZELLIB_CALL is empty outside Windows).
  target_compile_definitions(zel_tool PUBLIC "ZELLIB_API=")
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
