# The Debian package of zelcrypt, zelcrypt_<version>_amd64.deb. The target
# zelcrypt_deb of a native release build makes it with
# tool/package/build_deb.sh and dpkg-deb. It holds /usr/bin/zelcrypt and
# its manual page. /usr/share/doc/zelcrypt holds the README, its documents
# and the copyright file. The version is the product's (api/version.h).
# dpkg-shlibdeps computes Depends from the libraries the binary links. The
# same commit gives the same package bytes on any machine.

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

install(FILES "${ZEL_MANUAL}" DESTINATION share/man/man1)
install(FILES README.md tool/package/copyright DESTINATION share/doc/zelcrypt)
install(FILES ${ZEL_DOCUMENTS} DESTINATION share/doc/zelcrypt/docs)

set(ZELLIB_DEB_MAINTAINER "ZelLib maintainers <maintainers@zellib.example>"
    CACHE STRING "The Maintainer field of the Debian package")
# The control file's fixed fields; build_deb.sh fills in the two that are
# measured from the package's files (@INSTALLED_SIZE@, @DEPENDS@).
set(INSTALLED_SIZE "@INSTALLED_SIZE@")
set(DEPENDS "@DEPENDS@")
configure_file(tool/package/control.in "${CMAKE_BINARY_DIR}/package/control.in" @ONLY)

set(ZEL_DEB "${CMAKE_BINARY_DIR}/deb/zelcrypt_${ZELLIB_PRODUCT_VERSION}_amd64.deb")
add_custom_target(zelcrypt_deb
                  COMMAND sh "${PROJECT_SOURCE_DIR}/tool/package/build_deb.sh" "${CMAKE_BINARY_DIR}"
                          "${CMAKE_BINARY_DIR}/package/control.in" "${ZEL_DEB}"
                  DEPENDS zelcrypt zelcrypt_manual
                  COMMENT "Debian package ${ZEL_DEB}" VERBATIM)
