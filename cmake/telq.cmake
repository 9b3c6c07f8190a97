# telq_add_build(NAME DEFINE PLATFORM_SOURCES...): the core library telq_core_NAME (engine, front
# end and the platform layer of that build) and the program telq-NAME.
function(telq_add_build name define)
  add_library(telq_core_${name} STATIC ${TELQ_ENGINE_SOURCES} ${TELQ_APP_SOURCES} ${ARGN})
  target_compile_definitions(telq_core_${name} PUBLIC ${define})
  target_include_directories(telq_core_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  add_executable(telq-${name} app/main.cc)
  target_link_libraries(telq-${name} PRIVATE telq_core_${name})
  set_target_properties(telq-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()

set(TELQ_BUILDS dos w32)
