# Read by cpack before it packages: the package version, from the commit of the sources.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(CPACK_TELQ_COMMIT "")
if(NOT CPACK_TELQ_RELEASE)
  execute_process(COMMAND git -C "${CPACK_TELQ_SOURCE_DIR}" rev-list --count HEAD
    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  execute_process(COMMAND git -C "${CPACK_TELQ_SOURCE_DIR}" rev-parse --short=7 HEAD
    OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed OR NOT count MATCHES "^[0-9]+$" OR NOT hash MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "telq: no git history to version a snapshot package by;"
      " configure with -DTELQ_RELEASE=ON for a release")
  endif()
  set(CPACK_TELQ_COMMIT ${hash})
  set(CPACK_DEBIAN_PACKAGE_VERSION "${CPACK_PACKAGE_VERSION}~git${count}.g${hash}")
endif()
