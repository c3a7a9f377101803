# The Debian package of zelcrypt, zelcrypt_<version>_amd64.deb, made by the
# target zelcrypt_deb (cmake/debian/debian.cmake): /usr/bin/zelcrypt, its
# manual page, and the README, changelog and copyright file in
# /usr/share/doc/zelcrypt. dpkg-shlibdeps computes Depends from the
# libraries the binary links: the C library alone, since the library's
# calls and the C++ run-time are linked in.

# The manual page with the version filled in, compressed as Debian wants it
# (-n: no name or time stamp, so the same source gives the same bytes).
configure_file(tool/package/zelcrypt.1 "${CMAKE_BINARY_DIR}/package/zelcrypt.1" @ONLY)
set(ZEL_MANUAL "${CMAKE_BINARY_DIR}/package/zelcrypt.1.gz")
add_custom_command(OUTPUT "${ZEL_MANUAL}"
                   COMMAND gzip -9 -n -k -f zelcrypt.1
                   WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/package"
                   DEPENDS "${CMAKE_BINARY_DIR}/package/zelcrypt.1"
                   COMMENT "Manual page zelcrypt.1.gz" VERBATIM)
add_custom_target(zelcrypt_manual ALL DEPENDS "${ZEL_MANUAL}")

install(FILES "${ZEL_MANUAL}" DESTINATION share/man/man1 COMPONENT zelcrypt)
install(FILES README.md DESTINATION share/doc/zelcrypt COMPONENT zelcrypt)

zel_add_deb(zelcrypt CONTROL tool/package/control.in DEPENDS zelcrypt zelcrypt_manual)
