# Each program is built in layers (the table of cmake/layers.cmake), one static library per
# layer and program, lowest first. A layer links only to the one it rests on, and through it to
# all below; nothing links upward, and no front end links another.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# The sources of each layer: every .cc of its folders. The platform layer's are chosen per build
# and host (telq_add_build); the program's main is not part of the front end's library.
foreach(layer ${TELQ_LAYERS})
  set(TELQ_LIBRARY_SOURCES_OF_${layer})
  if(layer STREQUAL "platform")
    continue()
  endif()
  foreach(path ${TELQ_SOURCES_OF_${layer}})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${path})
      file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${path}/*.cc)
      list(APPEND TELQ_LIBRARY_SOURCES_OF_${layer} ${sources})
    endif()
  endforeach()
endforeach()
list(REMOVE_ITEM TELQ_LIBRARY_SOURCES_OF_app ${PROJECT_SOURCE_DIR}/app/main.cc)
list(REMOVE_ITEM TELQ_LIBRARY_SOURCES_OF_telq ${PROJECT_SOURCE_DIR}/telq/main.cc)
list(REMOVE_ITEM TELQ_LIBRARY_SOURCES_OF_web ${PROJECT_SOURCE_DIR}/web/main.cc)

# No source includes a header of a higher layer (cmake/check-includes.cmake): checked before the
# lowest layer is compiled, again whenever a source changes.
file(GLOB_RECURSE TELQ_LAYERED_FILES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/engine/*.h ${PROJECT_SOURCE_DIR}/engine/*.cc
  ${PROJECT_SOURCE_DIR}/query/*.h ${PROJECT_SOURCE_DIR}/query/*.cc
  ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/app/*.cc
  ${PROJECT_SOURCE_DIR}/telq/*.h ${PROJECT_SOURCE_DIR}/telq/*.cc
  ${PROJECT_SOURCE_DIR}/web/*.h ${PROJECT_SOURCE_DIR}/web/*.cc
  ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cc)
set(TELQ_INCLUDE_STAMP ${PROJECT_BINARY_DIR}/layer_includes.stamp)
add_custom_command(OUTPUT ${TELQ_INCLUDE_STAMP}
  COMMAND ${CMAKE_COMMAND} -DTELQ_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DTELQ_STAMP=${TELQ_INCLUDE_STAMP}
    -P ${PROJECT_SOURCE_DIR}/cmake/check-includes.cmake
  DEPENDS ${TELQ_LAYERED_FILES} ${PROJECT_SOURCE_DIR}/cmake/layers.cmake
    ${PROJECT_SOURCE_DIR}/cmake/check-includes.cmake
  COMMENT "Checking that no source includes a header of a higher layer")
add_custom_target(telq_layer_includes DEPENDS ${TELQ_INCLUDE_STAMP})

# A static library lets an upward call through as long as the final program holds every layer.
# The layer check of each library links all of its objects with only the layers below, so such
# a call is an undefined reference there and the build fails.
set(TELQ_LAYER_CHECK_MAIN ${PROJECT_BINARY_DIR}/layer_check_main.cc)
file(CONFIGURE OUTPUT ${TELQ_LAYER_CHECK_MAIN} CONTENT "int main() { return 0; }\n")

# telq_add_layer_check(LIBRARY BELOW...): LIBRARY_check, every object of LIBRARY linked with
# only the libraries BELOW.
function(telq_add_layer_check library)
  add_executable(${library}_check ${TELQ_LAYER_CHECK_MAIN} $<TARGET_OBJECTS:${library}>)
  target_link_libraries(${library}_check PRIVATE ${ARGN})
endfunction()

# telq_layer_built(LAYER BUILD OUT): whether the program BUILD is built with LAYER, on this host.
function(telq_layer_built layer build out)
  set(built TRUE)
  if(DEFINED TELQ_BUILDS_OF_${layer} AND NOT build IN_LIST TELQ_BUILDS_OF_${layer})
    set(built FALSE)
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND layer IN_LIST TELQ_POSIX_ONLY_LAYERS)
    set(built FALSE)
  endif()
  set(${out} ${built} PARENT_SCOPE)
endfunction()

# telq_add_build(NAME DEFINE PLATFORM_SOURCES...): the layer libraries telq_<layer>_NAME, each
# with its layer check, the whole core telq_core_NAME (the engine with the classic front end,
# for the tools, benchmarks and fuzz targets beside the program) and the program telq-NAME.
function(telq_add_build name define)
  set(TELQ_LIBRARY_SOURCES_OF_platform ${ARGN})
  set(checks)
  foreach(layer ${TELQ_LAYERS})
    telq_layer_built(${layer} ${name} built)
    if(NOT built)
      continue()
    endif()
    set(library telq_${layer}_${name})
    add_library(${library} STATIC ${TELQ_LIBRARY_SOURCES_OF_${layer}})
    set(below)
    if(TELQ_BELOW_OF_${layer})
      set(below telq_${TELQ_BELOW_OF_${layer}}_${name})
      target_link_libraries(${library} PUBLIC ${below})
    else()
      target_compile_definitions(${library} PUBLIC ${define})
      target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR})
      add_dependencies(${library} telq_layer_includes)
    endif()

    telq_add_layer_check(${library} ${below})
    list(APPEND checks ${library}_check)
  endforeach()

  add_library(telq_core_${name} INTERFACE)
  target_link_libraries(telq_core_${name} INTERFACE telq_app_${name})

  add_executable(telq-${name} app/main.cc)
  target_link_libraries(telq-${name} PRIVATE telq_app_${name})
  set_target_properties(telq-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  # No program is built from layers that call upward, whichever target the build asks for.
  add_dependencies(telq-${name} ${checks})
  set(TELQ_LAYER_CHECKS_${name} ${checks} PARENT_SCOPE)
endfunction()

set(TELQ_BUILDS dos w32)

# telq_use_json(BUILD): the query layer of BUILD writes JSON with nlohmann-json, a header library
# of Debian's packages (tools/install-deps). A cross compiler is given its folder alone, not the
# build machine's whole /usr/include.
function(telq_use_json build)
  if(CMAKE_CROSSCOMPILING)
    find_path(TELQ_NLOHMANN_JSON nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
      NO_DEFAULT_PATH REQUIRED)
    set(headers ${PROJECT_BINARY_DIR}/host-headers)
    file(MAKE_DIRECTORY ${headers})
    file(CREATE_LINK ${TELQ_NLOHMANN_JSON}/nlohmann ${headers}/nlohmann SYMBOLIC)
    target_include_directories(telq_query_${build} SYSTEM PRIVATE ${headers})
    # For the tests that read JSON back with the library.
    set(TELQ_JSON_HEADERS ${headers} PARENT_SCOPE)
  else()
    find_package(nlohmann_json 3.10 REQUIRED)
    target_link_libraries(telq_query_${build} PRIVATE nlohmann_json::nlohmann_json)
  endif()
endfunction()
