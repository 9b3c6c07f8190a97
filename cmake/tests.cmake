# The tests of each layer link only that layer and those below (cmake/telq.cmake), with the
# helpers of tests/helpers that rest on no higher layer: a test that reached upward would not
# link.

# The layer whose tests each folder of tests/ holds.
set(TELQ_TESTS_OF_base support)
set(TELQ_TESTS_OF_platform file)
set(TELQ_TESTS_OF_support support)
set(TELQ_TESTS_OF_file file)
set(TELQ_TESTS_OF_table table)
set(TELQ_TESTS_OF_order table)
set(TELQ_TESTS_OF_areas areas)
set(TELQ_TESTS_OF_app app)
set(TELQ_TESTS_OF_e2e app)
set(TELQ_TESTS_OF_windows app)

# The helpers of tests/helpers that rest on a layer above the platform, by that layer. Every
# other file there (the table and memo builders, the child-process runner) rests on the
# platform layer alone; test_main.cc is the tests' main, built once for each tested layer.
set(TELQ_TEST_SUPPORT_OF_support error_capture.cc exit_trace.cc)
set(TELQ_TEST_SUPPORT_OF_table table_fixture.cc memo_fixture.cc)

# telq_add_test_support(BUILD GTEST targets... [LEAVE_OUT files...] [OPTIONS options...]):
# for each layer from the platform up, telq_testsupport_<layer>_BUILD (the helpers that rest on
# that layer and those below, with GoogleTest) and, above the platform, telq_testmain_<layer>_BUILD
# (the tests' main, which starts those layers). LEAVE_OUT names the files of tests/helpers, from
# the top of the tree, that this build goes without; OPTIONS are compile options of every helper
# and test.
function(telq_add_test_support build)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "GTEST;LEAVE_OUT;OPTIONS")
  set(folder ${PROJECT_SOURCE_DIR}/tests/helpers)
  file(GLOB platformHelpers CONFIGURE_DEPENDS ${folder}/*.cc)
  list(REMOVE_ITEM platformHelpers ${folder}/test_main.cc)
  foreach(layer ${TELQ_LAYERS})
    foreach(file ${TELQ_TEST_SUPPORT_OF_${layer}})
      list(REMOVE_ITEM platformHelpers ${folder}/${file})
    endforeach()
  endforeach()
  set(leftOut)
  foreach(file ${arg_LEAVE_OUT})
    list(APPEND leftOut ${PROJECT_SOURCE_DIR}/${file})
  endforeach()

  list(FIND TELQ_LAYERS platform first)
  list(SUBLIST TELQ_LAYERS ${first} -1 layers)
  set(below)
  foreach(layer ${layers})
    if(layer STREQUAL "platform")
      set(helpers ${platformHelpers})
    else()
      list(TRANSFORM TELQ_TEST_SUPPORT_OF_${layer} PREPEND ${folder}/ OUTPUT_VARIABLE helpers)
    endif()
    if(helpers AND leftOut)
      list(REMOVE_ITEM helpers ${leftOut})
    endif()

    set(support telq_testsupport_${layer}_${build})
    if(helpers)
      add_library(${support} STATIC ${helpers})
      target_link_libraries(${support} PUBLIC telq_${layer}_${build} ${below})
      # A helper that rests on a higher layer than its own fails here, by its layer's name.
      telq_add_layer_check(${support} telq_${layer}_${build} ${below} ${arg_GTEST})
    else()
      add_library(${support} INTERFACE)
      target_link_libraries(${support} INTERFACE telq_${layer}_${build} ${below})
    endif()
    if(layer STREQUAL "platform")
      target_link_libraries(${support} PUBLIC ${arg_GTEST})
      target_compile_definitions(${support} PUBLIC
        TELQ_PROGRAM="$<TARGET_FILE:telq-${build}>"
        TELQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TELQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
      target_compile_options(${support} PUBLIC ${arg_OPTIONS})
      # The child-process runner starts the program itself.
      add_dependencies(${support} telq-${build})
    else()
      # TELQ_TESTED_LAYER names the layer in test_main.cc's terms: support gives Support.
      string(SUBSTRING ${layer} 0 1 head)
      string(TOUPPER ${head} head)
      string(SUBSTRING ${layer} 1 -1 tail)
      set(main telq_testmain_${layer}_${build})
      add_library(${main} OBJECT ${folder}/test_main.cc)
      target_compile_definitions(${main} PRIVATE TELQ_TESTED_LAYER=${head}${tail})
      target_link_libraries(${main} PUBLIC ${support})
    endif()
    set(below ${support})
  endforeach()
endfunction()

# telq_add_layer_test(TARGET SOURCE BUILD): the test program TARGET of the test file SOURCE,
# linked with the layer whose tests its folder holds and those below.
function(telq_add_layer_test target source build)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/tests ${source})
  string(REGEX REPLACE "/.*" "" folder ${relative})
  set(layer ${TELQ_TESTS_OF_${folder}})
  if(NOT layer)
    message(FATAL_ERROR "tests/${folder}: cmake/tests.cmake names no layer for its tests")
  endif()
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE telq_testmain_${layer}_${build})
endfunction()
