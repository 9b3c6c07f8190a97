# telq-web: the program itself, made on the Win32 program's engine with the front end of its own
# (web/, a layer of cmake/layers.cmake), HTTP through Debian's cpp-httplib, and its page (HTML,
# CSS and script, files of their own in web/) built into it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TELQ_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Threads REQUIRED)

set(TELQ_WEB_ASSETS
  PageTemplate=${PROJECT_SOURCE_DIR}/web/page.html
  PageStyle=${PROJECT_SOURCE_DIR}/web/page.css
  PageScript=${PROJECT_SOURCE_DIR}/web/page.js)
set(assetFiles)
foreach(entry ${TELQ_WEB_ASSETS})
  string(REGEX REPLACE "^[^=]*=" "" path ${entry})
  list(APPEND assetFiles ${path})
endforeach()
set(assetSource ${PROJECT_BINARY_DIR}/web/page_assets.cc)
# The list goes to the script with "|" between its entries, which a command line keeps whole.
string(REPLACE ";" "|" assetList "${TELQ_WEB_ASSETS}")
add_custom_command(OUTPUT ${assetSource}
  COMMAND ${CMAKE_COMMAND} -DTELQ_EMBED_OUTPUT=${assetSource}
    -DTELQ_EMBED_HEADER=web/page_assets.h -DTELQ_EMBED_NAMESPACE=telq::web
    -DTELQ_EMBED_FILES=${assetList} -P ${PROJECT_SOURCE_DIR}/cmake/embed-files.cmake
  DEPENDS ${assetFiles} ${PROJECT_SOURCE_DIR}/cmake/embed-files.cmake
  VERBATIM
  COMMENT "Building the page of telq-web into it")
target_sources(telq_web_w32 PRIVATE ${assetSource})
target_link_libraries(telq_web_w32 PUBLIC PkgConfig::TELQ_HTTPLIB Threads::Threads)
target_link_libraries(telq_web_w32_check PRIVATE PkgConfig::TELQ_HTTPLIB Threads::Threads)

add_executable(telq-web web/main.cc)
target_link_libraries(telq-web PRIVATE telq_web_w32)
set_target_properties(telq-web PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(telq-web ${TELQ_LAYER_CHECKS_w32})
target_compile_definitions(telq_web_w32 PRIVATE TELQ_VERSION="${PROJECT_VERSION}")
