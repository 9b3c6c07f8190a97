# Read by cpack before it packages: the package version, from the commit of the sources.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(CPACK_TELQ_COMMIT "")
if(NOT CPACK_TELQ_RELEASE)
  # The history must be the sources' own: a tree exported into another repository's folder is
  # not that repository's commit.
  execute_process(COMMAND git -C "${CPACK_TELQ_SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  execute_process(COMMAND git -C "${CPACK_TELQ_SOURCE_DIR}" rev-list --count HEAD
    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE countFailed ERROR_QUIET)
  execute_process(COMMAND git -C "${CPACK_TELQ_SOURCE_DIR}" rev-parse --short=7 HEAD
    OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${CPACK_TELQ_SOURCE_DIR}" sources)
  endif()
  if(failed OR countFailed OR NOT top STREQUAL sources OR NOT count MATCHES "^[0-9]+$"
      OR NOT hash MATCHES "^[0-9a-f]+$")
    # Sources without history (an exported tree) are a snapshot of no known commit: ~~ sorts
    # below every ~git snapshot of the version, so any package with a history upgrades it, and
    # below the release.
    set(CPACK_DEBIAN_PACKAGE_VERSION "${CPACK_PACKAGE_VERSION}~~nogit")
  else()
    set(CPACK_TELQ_COMMIT ${hash})
    set(CPACK_DEBIAN_PACKAGE_VERSION "${CPACK_PACKAGE_VERSION}~git${count}.g${hash}")
  endif()
endif()
