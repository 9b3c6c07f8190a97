# The telq command: the program itself, made on the Win32 program's engine with the front end
# of its own (telq/, a layer of cmake/layers.cmake), and its message catalogues.
add_executable(telq telq/main.cc)
target_link_libraries(telq PRIVATE telq_telq_w32)
set_target_properties(telq PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(telq ${TELQ_LAYER_CHECKS_w32})
target_compile_definitions(telq_telq_w32 PRIVATE TELQ_VERSION="${PROJECT_VERSION}")

# The messages in Russian (English is the msgid), po/ru.po built with msgfmt into a catalogue that
# the command finds beside itself in the build folder and under share/locale once installed.
include(GNUInstallDirs)
find_program(TELQ_MSGFMT msgfmt REQUIRED)
set(TELQ_LANGUAGES ru)
set(catalogues)
foreach(language ${TELQ_LANGUAGES})
  set(catalogue ${PROJECT_BINARY_DIR}/locale/${language}/LC_MESSAGES/telq.mo)
  add_custom_command(OUTPUT ${catalogue}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/locale/${language}/LC_MESSAGES
    COMMAND ${TELQ_MSGFMT} --check -o ${catalogue} ${PROJECT_SOURCE_DIR}/po/${language}.po
    DEPENDS ${PROJECT_SOURCE_DIR}/po/${language}.po
    COMMENT "Building the ${language} message catalogue of telq")
  install(FILES ${catalogue} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
  list(APPEND catalogues ${catalogue})
endforeach()
add_custom_target(telq_messages ALL DEPENDS ${catalogues})
add_dependencies(telq telq_messages)
