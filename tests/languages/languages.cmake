# The packages for other languages. Natively: every list of the codes
# against ZelLib.h, the VB module's declarations, and the managed wrapper
# under mono against a recording stand-in for the Linux library. In each
# Windows build: ZelLib.pas in a Free Pascal host of the build's
# architecture under Wine; and in the 32-bit one, given the release
# (ZELLIB_RELEASE_DIR), the NuGet package itself and its wrapper against
# its Linux library.
if(NOT WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME languages.code_lists
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/languages/code_lists.py
                   ${PROJECT_SOURCE_DIR})
  add_test(NAME languages.vb_module
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/languages/vb_module.py
                   ${PROJECT_SOURCE_DIR}/languages/vb/ZelLib.bas ${PROJECT_SOURCE_DIR}/api/ZelLib.h)

  # The stand-in: libzellib.so with the soname libzellib.so.1, as in the
  # NuGet package. Built without the sanitizers, whose run-time mono lacks.
  add_library(recording_library SHARED languages/dotnet/recording_library.c)
  set_target_properties(recording_library PROPERTIES
                        OUTPUT_NAME zellib NO_SONAME TRUE
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/recording
                        COMPILE_OPTIONS "-Wall;-Wextra;-Werror;-O2"
                        LINK_OPTIONS "-Wl,-soname,libzellib.so.1")
  set(_tests_exe ${CMAKE_BINARY_DIR}/dotnet-tests/wrapper_tests.exe)
  set(_tests_source ${CMAKE_CURRENT_SOURCE_DIR}/languages/dotnet/WrapperTests.cs)
  add_custom_command(OUTPUT ${_tests_exe}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dotnet-tests
                     COMMAND ${ZELLIB_MCS} -warnaserror+ -target:exe -r:${ZEL_DOTNET_ASSEMBLY}
                             -r:System.dll -r:System.Core.dll -out:${_tests_exe} ${_tests_source}
                     DEPENDS ${_tests_source} zellib_net
                     COMMENT "The managed wrapper's tests (mcs)" VERBATIM)
  add_custom_target(wrapper_tests ALL DEPENDS ${_tests_exe})
  add_test(NAME languages.dotnet_wrapper
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/languages/dotnet_wrapper.sh ${_tests_exe}
                   ${ZEL_DOTNET_ASSEMBLY} $<TARGET_FILE:recording_library>
                   ${PROJECT_SOURCE_DIR}/api/ZelLib.h ${ZELLIB_PRODUCT_VERSION}
                   ${CMAKE_BINARY_DIR}/dotnet_wrapper)
  set_tests_properties(languages.code_lists languages.vb_module PROPERTIES TIMEOUT 60)
  set_tests_properties(languages.dotnet_wrapper PROPERTIES TIMEOUT 300)
else()
  add_test(NAME languages.pascal_host
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/languages/pascal_host.sh ${CMAKE_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${ZEL_ARCH})
  # The first run builds Free Pascal's Windows units (some 10 s), later ones
  # find them in the build folder.
  set_tests_properties(languages.pascal_host PROPERTIES TIMEOUT 300)

  # The NuGet package in the release folder (ZELLIB_RELEASE_DIR, which
  # tools/test sets after tools/package) serves both architectures: the
  # 32-bit build tests it.
  if(ZELLIB_RELEASE_DIR AND ZEL_ARCH STREQUAL x86)
    add_test(NAME languages.nuget_package
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/languages/nuget_package.sh
                     ${ZELLIB_RELEASE_DIR}/ZelLib.${ZELLIB_PRODUCT_VERSION}.nupkg ${PROJECT_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR}/nuget_package)
    set_tests_properties(languages.nuget_package PROPERTIES TIMEOUT 300)
  endif()
endif()
