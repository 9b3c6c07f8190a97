# Each program is built in layers, one static library per layer and program, lowest first.
# A layer links only to the one below it, and through it to all below; nothing links upward.
#   case_table  the upper-case table, the DOS letter rule and the CP866 table, which the
#               platform layer uses
#   platform    the platform services of the build and host (engine/platform/, per build)
#   support     dates, text helpers, the object base and list, the run time and the error road
#   file        the disk file object
#   table       the table classes with their order hooks: engine/order/ fills slots of the same
#               class chain, so the two folders make one layer
#   areas       the work areas and the engine's start-up, the engine's face to the front end
#   app         the front end, less the program's main
# The headers of engine/support that hold only constants and inline code (byte_order.h,
# error_codes.h) need no library: every layer may include them, the platform layer too.
set(TELQ_LAYERS case_table platform support file table areas app)

file(GLOB TELQ_CASE_TABLE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/base/*.cc)
file(GLOB TELQ_SUPPORT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/support/*.cc)
file(GLOB TELQ_FILE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/file/*.cc)
file(GLOB TELQ_TABLE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/table/*.cc
  ${PROJECT_SOURCE_DIR}/engine/order/*.cc)
file(GLOB TELQ_AREAS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/areas/*.cc)
file(GLOB TELQ_APP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/*.cc)
list(REMOVE_ITEM TELQ_APP_SOURCES ${PROJECT_SOURCE_DIR}/app/main.cc)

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

# telq_add_build(NAME DEFINE PLATFORM_SOURCES...): the layer libraries telq_<layer>_NAME, each
# with its layer check, the whole core telq_core_NAME (for the tools, benchmarks and fuzz
# targets beside the program) and the program telq-NAME.
function(telq_add_build name define)
  set(TELQ_PLATFORM_SOURCES ${ARGN})
  set(below)
  set(checks)
  foreach(layer ${TELQ_LAYERS})
    string(TOUPPER ${layer} upper)
    set(library telq_${layer}_${name})
    add_library(${library} STATIC ${TELQ_${upper}_SOURCES})
    if(below)
      target_link_libraries(${library} PUBLIC ${below})
    else()
      target_compile_definitions(${library} PUBLIC ${define})
      target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR})
    endif()

    telq_add_layer_check(${library} ${below})
    list(APPEND checks ${library}_check)
    set(below ${library})
  endforeach()

  add_library(telq_core_${name} INTERFACE)
  target_link_libraries(telq_core_${name} INTERFACE ${below})

  add_executable(telq-${name} app/main.cc)
  target_link_libraries(telq-${name} PRIVATE ${below})
  set_target_properties(telq-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  # No program is built from layers that call upward, whichever target the build asks for.
  add_dependencies(telq-${name} ${checks})
endfunction()

set(TELQ_BUILDS dos w32)
