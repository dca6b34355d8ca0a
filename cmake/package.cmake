# The manual page, the package's documents, their install rules and the
# Debian package.
#
# One page, kelva(1), serves both programs; kelva-2(1) is a link to it.
# Debian wants manual pages compressed with gzip -9n (no name, no time
# stamp, so that the package is the same on every build); where gzip is
# missing the page is installed as it is.

include(GNUInstallDirs)

set(KELVA_MAN_SOURCE ${CMAKE_SOURCE_DIR}/doc/kelva.1)
set(KELVA_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${KELVA_MAN_DIR})

find_program(KELVA_GZIP gzip)
if(KELVA_GZIP)
  set(KELVA_MAN_SUFFIX .gz)
  add_custom_command(
    OUTPUT ${KELVA_MAN_DIR}/kelva.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${KELVA_MAN_SOURCE} ${KELVA_MAN_DIR}/kelva.1
    COMMAND ${KELVA_GZIP} -9nf ${KELVA_MAN_DIR}/kelva.1
    DEPENDS ${KELVA_MAN_SOURCE}
    COMMENT "Compressing the manual page"
    VERBATIM)
else()
  set(KELVA_MAN_SUFFIX "")
  add_custom_command(
    OUTPUT ${KELVA_MAN_DIR}/kelva.1
    COMMAND ${CMAKE_COMMAND} -E copy ${KELVA_MAN_SOURCE} ${KELVA_MAN_DIR}/kelva.1
    DEPENDS ${KELVA_MAN_SOURCE}
    VERBATIM)
endif()
add_custom_target(kelva_man ALL DEPENDS ${KELVA_MAN_DIR}/kelva.1${KELVA_MAN_SUFFIX})

# The second name: a relative link beside the page, installed as a link.
file(CREATE_LINK kelva.1${KELVA_MAN_SUFFIX} ${KELVA_MAN_DIR}/kelva-2.1${KELVA_MAN_SUFFIX} SYMBOLIC)

install(FILES
  ${KELVA_MAN_DIR}/kelva.1${KELVA_MAN_SUFFIX}
  ${KELVA_MAN_DIR}/kelva-2.1${KELVA_MAN_SUFFIX}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Who answers for the package: its Maintainer field and the signature of
# its changelog. Set it when building a package that others install.
set(KELVA_MAINTAINER "KELVA contributors <kelva@example.org>"
  CACHE STRING "Maintainer of the Debian package, as Name <address>")

# The licence in Debian's machine-readable form and the changelog, which a
# Debian package keeps in /usr/share/doc/<package>/; the changelog is
# signed by the maintainer and compressed as the manual page is.
configure_file(${CMAKE_SOURCE_DIR}/doc/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
if(KELVA_GZIP)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${KELVA_GZIP} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  set(KELVA_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
else()
  set(KELVA_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog)
endif()
add_custom_target(kelva_doc ALL DEPENDS ${KELVA_CHANGELOG})
install(FILES ${CMAKE_SOURCE_DIR}/doc/copyright ${KELVA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The systemd units that run LOST every hour and VIEW every five minutes,
# installed, not enabled.
install(FILES
  ${CMAKE_SOURCE_DIR}/doc/systemd/kelva-lost.service ${CMAKE_SOURCE_DIR}/doc/systemd/kelva-lost.timer
  ${CMAKE_SOURCE_DIR}/doc/systemd/kelva-view.service ${CMAKE_SOURCE_DIR}/doc/systemd/kelva-view.timer
  DESTINATION lib/systemd/system)

# The Debian package: cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME kelva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KELVA contributors")
set(CPACK_PACKAGE_CONTACT ${KELVA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lost ArcMail bundles and outbound statistics for FidoNet")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from what the programs link against (dpkg-shlibdeps, dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description; CPack puts the summary in front and indents it as
# the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "KELVA works on the BinkleyTerm-style outbound that binkd and the husky
tools use. LOST finds ArcMail bundles that no flow file of their
destination names and attaches them again; VIEW reports for every link
the netmail, ArcMail and files that wait for it, the largest and the
oldest.

Two programs: kelva (8.3 names, 79-character paths) and kelva-2 (long
names).")

include(CPack)
