# libzellib.so.1, ZelLib's calls for Linux x86-64, from the sources of the
# DLL's calls: the same checks (api/argument_checks.h), engine, tiers, stack
# burn and register wipe, under the names zellib_encrypt, zellib_encryptKeys
# and zellib_decrypt. Its Debian packages are libzellib1 (the library) and
# libzellib-dev (header, link, pkg-config file, CMake package).

# The calls' own objects: linked whole into the library, and into zelcrypt,
# which runs from its own package alone. Position-independent, as is the
# engine under them, since the library is a shared object.
add_library(zel_linux OBJECT api/bodies_linux.cpp api/exports_linux.cpp
                             platform/random_words_linux.cpp platform/tier_cap_linux.cpp)
zel_strict(zel_linux)
target_link_libraries(zel_linux PUBLIC zel_cipher)
# Nothing in a call throws: built without exceptions, the calls and the
# engine need none of the C++ run-time's exception support (its unwinder,
# its terminate handler), and no exception can ever leave a call into a C
# caller. (ZelLib.dll keeps them: it turns faults inside the engine into C++
# exceptions, which unwind through the engine's frames.)
target_compile_options(zel_linux PRIVATE -fno-exceptions)
target_compile_options(zel_cipher PRIVATE -fno-exceptions)
if(NOT ZELLIB_SANITIZE)
  # Debian's hardening, as for zelcrypt (tool/tool.cmake).
  target_compile_options(zel_linux PRIVATE -fstack-protector-strong
                         $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
set_target_properties(zel_linux zel_cipher PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Only the three calls are visible, each as name@@ZELLIB_1 (the version
# script): no data object, nothing of the engine, and nothing of the C++
# run-time, which is linked in (-static-libstdc++) and kept local. The
# library needs only the C library at run time.
set(ZEL_LINUX_MAP "${PROJECT_SOURCE_DIR}/api/ZelLib_linux.map")
add_library(zellib SHARED $<TARGET_OBJECTS:zel_linux>)
target_link_libraries(zellib PRIVATE zel_cipher)
target_link_options(zellib PRIVATE "-Wl,--version-script=${ZEL_LINUX_MAP}" -Wl,--no-undefined
                    -static-libstdc++ -static-libgcc -Wl,-z,relro,-z,now -Wl,--as-needed
                    $<$<CONFIG:Release>:-s>)
set_target_properties(zellib PROPERTIES VERSION ${ZELLIB_PRODUCT_VERSION} SOVERSION 1
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
                      LINK_DEPENDS "${ZEL_LINUX_MAP}")

# The install layout of the two packages: Debian's multiarch folder for the
# library, the pkg-config file and the CMake package.
set(ZEL_LINUX_LIBDIR lib/x86_64-linux-gnu)
# A shared library is not a program: mode 644.
install(TARGETS zellib LIBRARY DESTINATION ${ZEL_LINUX_LIBDIR} COMPONENT libzellib1
        NAMELINK_COMPONENT libzellib-dev
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES api/ZelLib.h DESTINATION include COMPONENT libzellib-dev)
configure_file(cmake/zellib.pc.in "${CMAKE_BINARY_DIR}/package/zellib.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/package/zellib.pc" DESTINATION ${ZEL_LINUX_LIBDIR}/pkgconfig
        COMPONENT libzellib-dev)
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/ZelLibConfig_linux.cmake.in
                              "${CMAKE_BINARY_DIR}/package/ZelLibConfig.cmake"
                              INSTALL_DESTINATION ${ZEL_LINUX_LIBDIR}/cmake/ZelLib)
set(ZEL_PACKAGE_SYSTEM "Linux, libzellib-dev")
set(ZEL_PACKAGE_CMAKE_SYSTEM Linux)
set(ZEL_POINTER_BITS 64)
set(ZEL_PACKAGE_ELSEWHERE
    "use ZelLib-${ZELLIB_PRODUCT_VERSION}-win32 or ZelLib-${ZELLIB_PRODUCT_VERSION}-win64, the Windows packages, instead")
set(ZEL_PACKAGE_OTHER_SIZE "the Linux library is built for x86-64 only")
configure_file(cmake/ZelLibConfigVersion.cmake.in
               "${CMAKE_BINARY_DIR}/package/ZelLibConfigVersion.cmake" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/package/ZelLibConfig.cmake"
              "${CMAKE_BINARY_DIR}/package/ZelLibConfigVersion.cmake"
        DESTINATION ${ZEL_LINUX_LIBDIR}/cmake/ZelLib COMPONENT libzellib-dev)

zel_add_deb(libzellib1 CONTROL cmake/debian/libzellib1.control.in
            CONTROL_FILES cmake/debian/libzellib1.shlibs cmake/debian/libzellib1.symbols
                          cmake/debian/libzellib1.triggers
            DEPENDS zellib)
zel_add_deb(libzellib-dev CONTROL cmake/debian/libzellib-dev.control.in DEPENDS zellib)
