# The Debian package: cpack -G DEB in the build folder.
#
# A build that is not a release (TELQ_RELEASE off) is versioned after the commit it was made
# from, 0.2.0~git<commits>.g<hash>: a later commit makes a higher version, and the release
# itself, 0.2.0, sorts above all of its snapshots. Sources without their git history (an
# exported tree) make 0.2.0~~nogit, below every snapshot with one. The version is taken when
# cpack runs, so a new commit needs no new configuration; debian-version.cmake (beside this
# file) takes it, and debian-finish.cmake adds what CPack does not make itself: the Debian change
# log and a true Installed-Size (CPack counts the targets of symbolic links as well).
option(TELQ_RELEASE "Version the package as a release, without the commit suffix" OFF)

set(CPACK_PACKAGE_NAME telq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "telq developers <telq@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "telephone directory look-up in dBASE tables (CP866)")
# Continuation lines of the description are wrapped by CPack's own rule: a leading blank.
# CPack puts the summary in front of it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "telq looks people and organisations up in a telephone directory kept in
dBASE tables (.DBF with .DBT or .FPT memo files, CP866 Cyrillic): it prints
one line for each subscriber whose surname, name, patronymic, address,
house, apartment or telephone begin with the values given, or each
organisation whose name contains one.
.
The command telq is made for a Unix shell: a directory of one's own, CSV and
JSON, grep's exit statuses. The programs telq-dos and telq-w32 are the DOS and
Win32 console builds of old, on the same dBASE table engine of their own.
They and a sample directory are installed in /usr/lib/telq.
.
telq-web serves the same look-up as a web page and a JSON API, live on the
tables; its systemd unit telq-web.service is installed but not enabled.")
# The settings of telq-web's unit are the administrator's: dpkg keeps their changes.
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "/etc/default/telq-web\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link to, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_TELQ_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TELQ_RELEASE ${TELQ_RELEASE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian-version.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-finish.cmake)
include(CPack)
