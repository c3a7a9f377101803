# The Debian package of zelcrypt, zelcrypt_<version>_amd64.deb, made by
# `cpack -G DEB` in a native release build: /usr/bin/zelcrypt, its manual
# page, and the README and copyright file in /usr/share/doc/zelcrypt. The
# version is the product's (api/version.h); dpkg-shlibdeps computes Depends
# from the libraries the binary links.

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

set(ZELLIB_DEB_MAINTAINER "ZelLib maintainers <maintainers@zellib.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelcrypt)
set(CPACK_PACKAGE_VERSION ${ZELLIB_PRODUCT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zelcrypt_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELLIB_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rijndael-CBC file encryption, as ZelLib.dll does it")
# The extended description; CPack puts the summary before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zelcrypt encrypts and decrypts files and streams with the Rijndael cipher in
CBC mode, with 128-, 192- and 256-bit blocks and keys and no padding. It is
the Linux build of the Windows tool of ZelLib, with the same options,
messages and exit codes, so a server reads what a Windows host wrote. With
128-bit blocks the format is AES-CBC, which openssl enc -nopad also reads.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
