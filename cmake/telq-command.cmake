# The telq command: the program itself, made on the Win32 program's engine with the front end
# of its own (telq/, a layer of cmake/layers.cmake), and its message catalogues.
add_executable(telq telq/main.cc)
target_link_libraries(telq PRIVATE telq_telq_w32)
set_target_properties(telq PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(telq ${TELQ_LAYER_CHECKS_w32})
target_compile_definitions(telq_telq_w32 PRIVATE TELQ_VERSION="${PROJECT_VERSION}")
