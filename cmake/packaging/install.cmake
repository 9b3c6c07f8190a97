# Installing telq as a Linux program; its Debian package is made by cmake/packaging/debian.cmake
# (cpack -G DEB in the build folder).
#
# The classic programs look for their tables beside their own executable, so they live with the
# sample directory in a folder of their own, lib/telq, and bin holds symbolic links to them: a
# link finds the tables beside its target. The telq command is a program of its own in bin,
# which finds the sample directory in lib/telq beside its bin folder, and so is telq-web, whose
# systemd unit and settings go where the system keeps them (/lib/systemd/system, /etc/default)
# for the package and an install into /usr, and under the prefix for any other.
include(GNUInstallDirs)

set(TELQ_INSTALL_HOME lib/telq)
set(TELQ_PROGRAMS telq-dos telq-w32)
set(TELQ_COMMANDS ${TELQ_PROGRAMS})
set(TELQ_COMMAND_telq-dos telq-dos)
set(TELQ_COMMAND_telq-w32 telq-w32)

install(TARGETS ${TELQ_PROGRAMS} RUNTIME DESTINATION ${TELQ_INSTALL_HOME})
install(TARGETS telq telq-web RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack, cmake --install --strip) also drops what Debian's own stripping
# drops: the compilers' version notes.
set(TELQ_INSTALLED_PROGRAMS ${TELQ_INSTALL_HOME}/telq-dos ${TELQ_INSTALL_HOME}/telq-w32
  ${CMAKE_INSTALL_BINDIR}/telq ${CMAKE_INSTALL_BINDIR}/telq-web)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${TELQ_INSTALLED_PROGRAMS})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${PROJECT_BINARY_DIR}/ATS_DOM.DBF ${PROJECT_BINARY_DIR}/ATS_ORG.DBF
  DESTINATION ${TELQ_INSTALL_HOME})
install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The users' README (the repository's own is the developers'): compressed, as Debian keeps a
# document of more than 4 KiB, once it grows that long.
set(readme ${PROJECT_SOURCE_DIR}/doc/README.user)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
file(SIZE ${readme} readmeSize)
if(readmeSize GREATER 4096)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/doc)
  execute_process(COMMAND gzip -9nc ${readme} OUTPUT_FILE ${PROJECT_BINARY_DIR}/doc/README.gz
    COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_BINARY_DIR}/doc/README.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${readme} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)
endif()

# The manual pages, English and Russian, with the version and date in their title lines, and
# compressed as Debian keeps them: telq(1) for the command, telq-w32(1) the classic programs'
# page, which telq-dos(1) opens too. All carry the same guard for a locale without Cyrillic.
file(READ doc/man-ascii.roff TELQ_MAN_ASCII)
set(TELQ_MAN_DATE 2026-12-25)
set(man ${PROJECT_BINARY_DIR}/man)
set(TELQ_MAN_DIR_en ${CMAKE_INSTALL_MANDIR}/man1)
set(TELQ_MAN_DIR_ru ${CMAKE_INSTALL_MANDIR}/ru/man1)
foreach(language en ru)
  foreach(page telq telq-w32 telq-web)
    configure_file(doc/${page}.${language}.1.in ${man}/${language}/${page}.1 @ONLY)
    execute_process(COMMAND gzip -9nc ${man}/${language}/${page}.1
      OUTPUT_FILE ${man}/${language}/${page}.1.gz COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${man}/${language}/${page}.1.gz DESTINATION ${TELQ_MAN_DIR_${language}})
  endforeach()
endforeach()

# telq-web's systemd unit (not enabled) and its settings, a conffile of the package.
set(TELQ_WEB_UNIT ${PROJECT_SOURCE_DIR}/cmake/packaging/telq-web.service)
set(TELQ_WEB_DEFAULT ${PROJECT_SOURCE_DIR}/cmake/packaging/telq-web.default)
install(CODE "
  # file(INSTALL) puts DESTDIR (the package's staging folder) in front of these itself.
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(unitDir \"/lib/systemd/system\")
    set(defaultDir \"/etc/default\")
  else()
    set(unitDir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    set(defaultDir \"\${CMAKE_INSTALL_PREFIX}/etc/default\")
  endif()
  file(INSTALL \"${TELQ_WEB_UNIT}\" DESTINATION \"\${unitDir}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(INSTALL \"${TELQ_WEB_DEFAULT}\" DESTINATION \"\${defaultDir}\" RENAME telq-web PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TELQ_WEB_UNIT} ${TELQ_WEB_DEFAULT})

# Bash completion, where bash-completion looks for a command's own file (also under a prefix:
# it looks beside each bin folder on the PATH).
set(TELQ_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES tools/completion/telq DESTINATION ${TELQ_COMPLETION_DIR})

# The links are made relative in the build folder and installed as they are, so that they hold
# under any prefix and in the package's staging folder. Each command's name opens the manual
# page and finds the completion.
set(links ${PROJECT_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${links}/bin ${links}/man1 ${links}/completions)
foreach(command ${TELQ_COMMANDS})
  file(CREATE_LINK ../${TELQ_INSTALL_HOME}/${TELQ_COMMAND_${command}} ${links}/bin/${command}
    SYMBOLIC)
  install(FILES ${links}/bin/${command} DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT command STREQUAL "telq-w32")
    file(CREATE_LINK telq-w32.1.gz ${links}/man1/${command}.1.gz SYMBOLIC)
    foreach(language en ru)
      install(FILES ${links}/man1/${command}.1.gz DESTINATION ${TELQ_MAN_DIR_${language}})
    endforeach()
  endif()
  file(CREATE_LINK telq ${links}/completions/${command} SYMBOLIC)
  install(FILES ${links}/completions/${command} DESTINATION ${TELQ_COMPLETION_DIR})
endforeach()

include(cmake/packaging/debian.cmake)
