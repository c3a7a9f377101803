# The Debian packages of a native release build, each made by the target
# <name>_deb as build/deb/<name>_<version>_amd64.deb (build_deb.sh, with
# dpkg-deb): zelcrypt (tool/package/), libzellib1 and libzellib-dev
# (cmake/linux_library.cmake). All three come from one source, zellib, and
# share its changelog and copyright file, which each installs in
# /usr/share/doc/<name>. The version is the product's (api/version.h); the
# same commit gives the same package bytes on any machine.

set(ZELLIB_DEB_MAINTAINER "ZelLib maintainers <maintainers@zellib.example>"
    CACHE STRING "The Maintainer field of the Debian packages")

# The copyright notice and licence, as api/version.h writes them.
file(STRINGS api/version.h _zel_notice REGEX "#define ZELLIB_(COPYRIGHT|LICENSE)_")
foreach(_field COPYRIGHT_YEARS COPYRIGHT_HOLDER LICENSE_NAME LICENSE_TEXT)
  string(REGEX MATCH "ZELLIB_${_field} \"([^\"]*)\"" _ "${_zel_notice}")
  set(ZELLIB_${_field} "${CMAKE_MATCH_1}")
endforeach()
configure_file(cmake/debian/copyright.in "${CMAKE_BINARY_DIR}/package/copyright" @ONLY)

# The changelog, compressed as Debian wants it (-n: no name or time stamp,
# so the same source gives the same bytes).
configure_file(cmake/debian/changelog "${CMAKE_BINARY_DIR}/package/changelog" COPYONLY)
set(ZEL_CHANGELOG "${CMAKE_BINARY_DIR}/package/changelog.gz")
add_custom_command(OUTPUT "${ZEL_CHANGELOG}"
                   COMMAND gzip -9 -n -k -f changelog
                   WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/package"
                   DEPENDS "${CMAKE_BINARY_DIR}/package/changelog"
                   COMMENT "Debian changelog changelog.gz" VERBATIM)
add_custom_target(zel_debian_changelog ALL DEPENDS "${ZEL_CHANGELOG}")

# zel_add_deb(NAME CONTROL TEMPLATE [CONTROL_FILES FILE...] DEPENDS TARGET...):
# the package NAME of the install component NAME. TEMPLATE is its control
# file, with @INSTALLED_SIZE@ (and @DEPENDS@, for a package with binaries)
# left for build_deb.sh to measure; each CONTROL_FILES entry
# <name>.<member> becomes DEBIAN/<member>.
function(zel_add_deb name)
  cmake_parse_arguments(D "" "CONTROL" "CONTROL_FILES;DEPENDS" ${ARGN})
  install(FILES "${CMAKE_BINARY_DIR}/package/copyright" "${ZEL_CHANGELOG}"
          DESTINATION share/doc/${name} COMPONENT ${name})
  set(INSTALLED_SIZE "@INSTALLED_SIZE@")
  set(DEPENDS "@DEPENDS@")
  set(control "${CMAKE_BINARY_DIR}/package/${name}.control.in")
  configure_file(${D_CONTROL} "${control}" @ONLY)
  set(files "")
  foreach(file ${D_CONTROL_FILES})
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    list(APPEND files "${file}")
  endforeach()
  set(deb "${CMAKE_BINARY_DIR}/deb/${name}_${ZELLIB_PRODUCT_VERSION}_amd64.deb")
  add_custom_target(${name}_deb
                    COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/debian/build_deb.sh" "${CMAKE_BINARY_DIR}"
                            ${name} "${control}" "${deb}" ${files}
                    DEPENDS ${D_DEPENDS} zel_debian_changelog
                    COMMENT "Debian package ${deb}" VERBATIM)
endfunction()
