# Run by cpack on the package it made: adds the Debian change log and sets Installed-Size to
# what the files take, counted as dpkg-gencontrol counts them (each file and symbolic link in
# whole KiB of its size, a link's size being the length of its target; any other entry one KiB,
# the package's top folder too). The package is not uploaded to Debian, so its first change log
# entry closes no request-for-packaging bug; lintian is told so.
foreach(deb ${CPACK_PACKAGE_FILES})
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/telq-finish)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS ${tree}/DEBIAN/control version REGEX "^Version: ")
  string(REGEX REPLACE "^Version: " "" version "${version}")

  # The entry's date is the commit's, so that the same sources give the same package.
  set(date "")
  if(CPACK_TELQ_COMMIT)
    execute_process(COMMAND git -C "${CPACK_TELQ_SOURCE_DIR}" log -1 --format=%aD
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(change "Snapshot of the sources at commit ${CPACK_TELQ_COMMIT}.")
  elseif(CPACK_TELQ_RELEASE)
    set(change "Release ${CPACK_PACKAGE_VERSION}.")
  else()
    set(change "Snapshot of sources without git history.")
  endif()
  if(NOT date)
    execute_process(COMMAND date -R OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(docs ${tree}/usr/share/doc/telq)
  file(WRITE ${docs}/changelog.Debian
    "telq (${version}) unstable; urgency=medium\n\n  * ${change}\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
  execute_process(COMMAND gzip -9n ${docs}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  set(overrides usr/share/lintian/overrides/telq)
  file(WRITE ${tree}/${overrides} "# Not uploaded to Debian: no bug to close.\n"
    "telq: initial-upload-closes-no-bugs\n")
  foreach(added usr/share/doc/telq/changelog.Debian.gz ${overrides})
    file(MD5 ${tree}/${added} sum)
    file(APPEND ${tree}/DEBIAN/md5sums "${sum}  ${added}\n")
  endforeach()

  # The top folder counts as the folders below it do; no file of the package is a hard link.
  set(size 1)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
  foreach(entry ${entries})
    string(FIND "${entry}/" "${tree}/DEBIAN/" at)
    if(at EQUAL 0)
      continue()
    endif()
    if(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
      math(EXPR size "${size} + 1")
      continue()
    endif()
    if(IS_SYMLINK ${entry})
      file(READ_SYMLINK ${entry} target)
      string(LENGTH "${target}" bytes)
    else()
      file(SIZE ${entry} bytes)
    endif()
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
  endforeach()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${size}" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")

  # dpkg-deb takes the modes of the tree as they are: the files written here get the usual ones.
  execute_process(COMMAND chmod -R u=rwX,go=rX ${tree}/usr/share/doc ${tree}/usr/share/lintian
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
