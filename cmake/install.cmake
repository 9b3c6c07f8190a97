# Installing telq as a Linux program, and its Debian package (cpack -G DEB in the build folder).
#
# The programs look for their tables beside their own executable, so they live with the sample
# directory in a folder of their own, lib/telq, and bin holds symbolic links to them: a link
# finds the tables beside its target.
include(GNUInstallDirs)

set(TELQ_INSTALL_HOME lib/telq)
set(TELQ_PROGRAMS telq-dos telq-w32)

install(TARGETS ${TELQ_PROGRAMS} RUNTIME DESTINATION ${TELQ_INSTALL_HOME})
install(FILES ${PROJECT_BINARY_DIR}/ATS_DOM.DBF ${PROJECT_BINARY_DIR}/ATS_ORG.DBF
  DESTINATION ${TELQ_INSTALL_HOME})
install(FILES doc/telq.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The links are made relative in the build folder and installed as they are, so that they hold
# under any prefix and in the package's staging folder. Each program's own name also opens the
# manual page.
set(links ${PROJECT_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${links}/bin ${links}/man1)
foreach(program ${TELQ_PROGRAMS})
  file(CREATE_LINK ../${TELQ_INSTALL_HOME}/${program} ${links}/bin/${program} SYMBOLIC)
  file(CREATE_LINK telq.1 ${links}/man1/${program}.1 SYMBOLIC)
  install(FILES ${links}/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${links}/man1/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_PACKAGE_NAME telq)
set(CPACK_PACKAGE_VERSION 0.2)
set(CPACK_PACKAGE_CONTACT "telq developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "telephone directory look-up in dBASE tables (CP866), with a sample directory")
set(CPACK_PACKAGE_DESCRIPTION
  "telq-dos and telq-w32 look people and organisations up in a telephone directory kept in\
 dBASE tables. The programs and the sample directory are installed in /usr/lib/telq.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link to, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
