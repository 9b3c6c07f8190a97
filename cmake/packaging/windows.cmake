# The Windows program as a Windows user gets it: telq-w32.exe with its version resource and
# manifest, telq.cmd that runs it as "telq", the sample directory, a README.txt and the licence,
# all in one folder (the tables are looked for beside the program). `cmake --install` of the
# cross build installs that folder and `cpack -G ZIP` makes telq-<version>-win64.zip of it. Only
# the cross build includes this file.

# The program's own version is that of its banner, beside the version of the whole product.
file(STRINGS ${PROJECT_SOURCE_DIR}/engine/build.h banner REGEX "telq/w32 v[0-9]+\\.[0-9]+")
string(REGEX MATCH "telq/w32 v([0-9]+)\\.([0-9]+)" banner "${banner}")
if(NOT banner)
  message(FATAL_ERROR "no version of telq/w32 in engine/build.h")
endif()
set(TELQ_W32_VERSION_MAJOR ${CMAKE_MATCH_1})
set(TELQ_W32_VERSION_MINOR ${CMAKE_MATCH_2})
set(TELQ_W32_VERSION ${TELQ_W32_VERSION_MAJOR}.${TELQ_W32_VERSION_MINOR})
set(TELQ_W32_DESCRIPTION "telq/w32 - telephone directory look-up in dBASE tables")
set(CPACK_PACKAGE_FILE_NAME telq-${PROJECT_VERSION}-win64)

# The manifest asks for no elevation and names the Windows versions the program knows. It sets
# no active code page: a UTF-8 one would make a Russian Windows look like any other to the
# program.
set(windows ${PROJECT_BINARY_DIR}/windows)
set(TELQ_W32_MANIFEST ${windows}/telq-w32.exe.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/telq-w32.exe.manifest.in ${TELQ_W32_MANIFEST}
  @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/telq-w32.rc.in ${windows}/telq-w32.rc @ONLY)
enable_language(RC)
target_sources(telq-w32 PRIVATE ${windows}/telq-w32.rc)
set_property(SOURCE ${windows}/telq-w32.rc APPEND PROPERTY OBJECT_DEPENDS ${TELQ_W32_MANIFEST})

# The texts for Windows have CR LF line ends.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in ${windows}/README.txt @ONLY
  NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${windows}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
# The usage screen's example begins with "telq": telq.cmd makes it a command of the folder.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/telq.cmd ${windows}/telq.cmd @ONLY
  NEWLINE_STYLE CRLF)

# The sample directory, written by the generator built for the machine that builds (it is
# plain standard C++), beside the program in the build folder too.
find_program(TELQ_HOST_CXX NAMES c++ g++ clang++)
if(NOT TELQ_HOST_CXX)
  message(FATAL_ERROR "the sample directory needs a C++ compiler for this machine (c++, g++)")
endif()
set(generator ${windows}/make_sample_directory)
set(generatorSource ${PROJECT_SOURCE_DIR}/tools/sample/make_sample_directory.cc)
add_custom_command(OUTPUT ${generator}
  COMMAND ${TELQ_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR} ${generatorSource} -o ${generator}
  DEPENDS ${generatorSource} ${PROJECT_SOURCE_DIR}/engine/base/byte_order.h
    ${PROJECT_SOURCE_DIR}/engine/base/dbf_format.h
  COMMENT "Building the sample directory's generator for this machine")
set(TELQ_SAMPLE_TABLES ${PROJECT_BINARY_DIR}/ATS_DOM.DBF ${PROJECT_BINARY_DIR}/ATS_ORG.DBF)
add_custom_command(OUTPUT ${TELQ_SAMPLE_TABLES}
  COMMAND ${generator} ${PROJECT_BINARY_DIR}
  DEPENDS ${generator}
  COMMENT "Writing the sample directory")
add_custom_target(sample_directory ALL DEPENDS ${TELQ_SAMPLE_TABLES})

# The program as it is installed: stripped, once, since its debugging sections are most of its
# size (and strip stamps the time into what it writes, so cpack and `cmake --install` take the
# same copy); the one in the build folder keeps them.
set(TELQ_W32_STRIPPED ${windows}/telq-w32.exe)
add_custom_command(OUTPUT ${TELQ_W32_STRIPPED}
  COMMAND ${CMAKE_STRIP} --strip-all -o ${TELQ_W32_STRIPPED} $<TARGET_FILE:telq-w32>
  DEPENDS telq-w32
  COMMENT "Stripping telq-w32.exe for the package")
add_custom_target(stripped_program ALL DEPENDS ${TELQ_W32_STRIPPED})

# One folder.
install(PROGRAMS ${TELQ_W32_STRIPPED} ${windows}/telq.cmd DESTINATION .)
install(FILES ${TELQ_SAMPLE_TABLES} ${windows}/README.txt ${windows}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME telq)
set(CPACK_PACKAGE_VENDOR "The telq developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "telephone directory look-up in dBASE tables (CP866)")
# The zip holds the one folder, named like the zip.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
