# Installation and the packages: the host program in bin/, its manual page in
# share/man/man1/, the licence and changelog in share/doc/morvex/, and the DOS
# program and its floppy image, when this build makes them, in share/morvex/.
# cpack -G DEB makes the Debian package; cpack --config
# CPackSourceConfig.cmake the source tarball.
include(GNUInstallDirs)

install(TARGETS morvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# As Debian strips its packages' programs: without the compilers' notes in
# .comment, which say nothing a user needs.
if(CMAKE_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/morvex\")")
endif()

set(MORVEX_PACKAGE_MAINTAINER "MORVEX developers <morvex@example.org>"
  CACHE STRING "Maintainer field of the Debian package")

# Debian ships manual pages and changelogs compressed; -n keeps the name and
# time out of the archive, so the same text gives the same bytes.
find_program(MORVEX_GZIP gzip)
function(morvex_install_compressed target source name destination)
  if(MORVEX_GZIP)
    set(compressed ${CMAKE_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/${name}
      COMMAND ${MORVEX_GZIP} -9nf ${CMAKE_BINARY_DIR}/${name}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
  endif()
endfunction()
morvex_install_compressed(morvex_man ${PROJECT_SOURCE_DIR}/doc/morvex.1 morvex.1 ${CMAKE_INSTALL_MANDIR}/man1)
morvex_install_compressed(morvex_changelog ${PROJECT_SOURCE_DIR}/doc/changelog changelog ${CMAKE_INSTALL_DOCDIR})

# The licence in Debian's machine-readable copyright format: the holder from
# its copyright line, and its terms, after the rights line, indented one
# blank with a dot for each empty line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE morvex_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" morvex_copyright_holder "${morvex_license}")
string(REGEX REPLACE "^Copyright \\(c\\) ([0-9]+), " "\\1 " morvex_copyright_holder "${morvex_copyright_holder}")
string(REGEX REPLACE "^.*All rights reserved\\.\n+" "" morvex_license_terms "${morvex_license}")
string(STRIP "${morvex_license_terms}" morvex_license_terms)
string(REGEX REPLACE "\n\n" "\n.\n" morvex_license_terms "${morvex_license_terms}")
string(REPLACE "\n" "\n " morvex_license_terms " ${morvex_license_terms}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARGET morvex_com)
  install(FILES $<TARGET_FILE:morvex_com> DESTINATION ${CMAKE_INSTALL_DATADIR}/morvex)
endif()
if(TARGET morvex_img)
  install(FILES ${CMAKE_BINARY_DIR}/morvex.img DESTINATION ${CMAKE_INSTALL_DATADIR}/morvex)
endif()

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
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MORVEX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

# The source tarball: morvex-2.11.tar.gz with the tracked files (see
# cpack_options.cmake.in). Without git, the source folder less what
# .gitignore names and less this build folder.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" morvex_source_regex "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" morvex_binary_regex "${PROJECT_BINARY_DIR}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES
  "^${morvex_binary_regex}/" "^${morvex_source_regex}/build[^/]*/" "^${morvex_source_regex}/\\.git(/|$)"
  "/__pycache__/" "\\.pyc$")
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_options.cmake.in
  ${CMAKE_BINARY_DIR}/cpack_options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_options.cmake)
include(CPack)
