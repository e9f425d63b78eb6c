# Installation and the Debian package: the host program in bin/, its manual
# page in share/man/man1/, and the DOS program and its floppy image, when this
# build makes them, in share/morvex/.
include(GNUInstallDirs)

install(TARGETS morvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian ships manual pages compressed; -n keeps the name and time out of
# the archive, so the same page gives the same bytes.
set(morvex_man_page ${PROJECT_SOURCE_DIR}/doc/morvex.1)
find_program(MORVEX_GZIP gzip)
if(MORVEX_GZIP)
  set(morvex_man_installed ${CMAKE_BINARY_DIR}/morvex.1.gz)
  add_custom_command(OUTPUT ${morvex_man_installed}
    COMMAND ${CMAKE_COMMAND} -E copy ${morvex_man_page} ${CMAKE_BINARY_DIR}/morvex.1
    COMMAND ${MORVEX_GZIP} -9nf ${CMAKE_BINARY_DIR}/morvex.1
    DEPENDS ${morvex_man_page}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(morvex_man ALL DEPENDS ${morvex_man_installed})
else()
  set(morvex_man_installed ${morvex_man_page})
endif()
install(FILES ${morvex_man_installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET morvex_com)
  install(FILES $<TARGET_FILE:morvex_com> DESTINATION ${CMAKE_INSTALL_DATADIR}/morvex)
endif()
if(TARGET morvex_img)
  install(FILES ${CMAKE_BINARY_DIR}/morvex.img DESTINATION ${CMAKE_INSTALL_DATADIR}/morvex)
endif()

set(MORVEX_PACKAGE_MAINTAINER "MORVEX developers <morvex@example.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME morvex)
set(CPACK_PACKAGE_VENDOR "MORVEX developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list DOS directory entries and change their attributes")
set(CPACK_PACKAGE_DESCRIPTION
  "morvex lists the directory entries that match a DOS path pattern, with
their read-only, hidden, system, archive and directory marks, and sets or
clears the read-only, hidden, system and archive attributes of every match.
On Linux it sees the file tree as a DOS drive with 8.3 names and keeps the
attributes in user.DOSATTRIB, where Samba, Wine, dosemu2 and DOSBox Staging
keep them.
The package also holds MORVEX.COM, the same command for MS-DOS 2.0 or later,
and a floppy image with it, for DOSBox or a real PC.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MORVEX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
