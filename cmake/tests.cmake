# The tests of each layer link only that layer and those below (cmake/telq.cmake), with the
# helpers of tests/helpers that rest on no higher layer: a test that reached upward would not
# link. The folders of each layer's tests and the layers of the helpers are in the table of
# cmake/layers.cmake.

# telq_add_test_support(BUILD GTEST targets... [LEAVE_OUT files...] [OPTIONS options...]):
# for each layer, telq_testsupport_<layer>_BUILD (the helpers that rest on that layer and those
# below, with GoogleTest) and telq_testmain_<layer>_BUILD (the tests' main, which starts those
# layers). LEAVE_OUT names the files of tests/helpers, from the top of the tree, that this build
# goes without; OPTIONS are compile options of every helper and test.
function(telq_add_test_support build)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "GTEST;LEAVE_OUT;OPTIONS")
  set(folder ${PROJECT_SOURCE_DIR}/tests/helpers)
  file(GLOB platformHelpers CONFIGURE_DEPENDS ${folder}/*.cc)
  foreach(layer ${TELQ_LAYERS})
    list(TRANSFORM TELQ_TEST_HELPERS_OF_${layer} REPLACE "(.+)" "${folder}/\\1.cc"
      OUTPUT_VARIABLE helpers)
    set(helpersOf_${layer} ${helpers})
    if(helpers)
      list(REMOVE_ITEM platformHelpers ${helpers})
    endif()
  endforeach()
  # The tests' main is built once for each tested layer, below.
  list(REMOVE_ITEM helpersOf_areas ${folder}/test_main.cc)
  set(helpersOf_platform ${platformHelpers})
  set(leftOut)
  foreach(file ${arg_LEAVE_OUT})
    list(APPEND leftOut ${PROJECT_SOURCE_DIR}/${file})
  endforeach()

  foreach(layer ${TELQ_LAYERS})
    telq_layer_built(${layer} ${build} built)
    if(NOT built)
      continue()
    endif()
    if(TELQ_BELOW_OF_${layer})
      set(below telq_testsupport_${TELQ_BELOW_OF_${layer}}_${build})
    else()
      set(below ${arg_GTEST})
    endif()
    set(helpers ${helpersOf_${layer}})
    if(helpers AND leftOut)
      list(REMOVE_ITEM helpers ${leftOut})
    endif()

    set(support telq_testsupport_${layer}_${build})
    if(helpers)
      add_library(${support} STATIC ${helpers})
      target_link_libraries(${support} PUBLIC telq_${layer}_${build} ${below})
      # A helper that rests on a higher layer than its own fails here, by its layer's name.
      telq_add_layer_check(${support} telq_${layer}_${build} ${below})
    else()
      add_library(${support} INTERFACE)
      target_link_libraries(${support} INTERFACE telq_${layer}_${build} ${below})
    endif()
    if(layer STREQUAL "base")
      target_compile_options(${support} INTERFACE ${arg_OPTIONS})
    elseif(layer STREQUAL "platform")
      target_compile_definitions(${support} PUBLIC
        TELQ_PROGRAM="$<TARGET_FILE:telq-${build}>"
        TELQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TELQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
      # The child-process runner starts the program itself.
      add_dependencies(${support} telq-${build})
      # The telq command is made on the Win32 program's engine.
      if(TARGET telq AND build STREQUAL "w32")
        target_compile_definitions(${support} PUBLIC TELQ_COMMAND="$<TARGET_FILE:telq>")
        add_dependencies(${support} telq)
      endif()
      # So is telq-web.
      if(TARGET telq-web AND build STREQUAL "w32")
        target_compile_definitions(${support} PUBLIC TELQ_WEB="$<TARGET_FILE:telq-web>")
        add_dependencies(${support} telq-web)
      endif()
    endif()

    # TELQ_STARTED_LAYER names the layer in the start-up's terms (support gives Support); the
    # tests of the layers above the work areas start the whole engine.
    list(FIND TELQ_LAYERS ${layer} rank)
    list(FIND TELQ_LAYERS areas areasRank)
    if(rank GREATER areasRank)
      set(started Areas)
    else()
      string(SUBSTRING ${layer} 0 1 head)
      string(TOUPPER ${head} head)
      string(SUBSTRING ${layer} 1 -1 tail)
      set(started ${head}${tail})
    endif()
    set(main telq_testmain_${layer}_${build})
    add_library(${main} OBJECT ${folder}/test_main.cc)
    target_compile_definitions(${main} PRIVATE TELQ_STARTED_LAYER=${started})
    target_link_libraries(${main} PUBLIC ${support})
  endforeach()
endfunction()

# telq_add_layer_test(TARGET SOURCE BUILD): the test program TARGET of the test file SOURCE,
# linked with the layer whose tests its folder holds (or, for a scenario, the layer it is named
# under) and those below; none where that layer is not built for BUILD. TELQ_LAYER_TEST_ADDED
# says which.
function(telq_add_layer_test target source build)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  get_filename_component(folder ${relative} DIRECTORY)
  set(layer)
  foreach(candidate ${TELQ_LAYERS})
    if(folder IN_LIST TELQ_TESTS_OF_${candidate} OR relative IN_LIST TELQ_TESTS_OF_${candidate})
      set(layer ${candidate})
    endif()
  endforeach()
  if(NOT layer)
    message(FATAL_ERROR "${relative}: cmake/layers.cmake names no layer for its tests")
  endif()
  telq_layer_built(${layer} ${build} built)
  set(TELQ_LAYER_TEST_ADDED ${built} PARENT_SCOPE)
  if(NOT built)
    return()
  endif()
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE telq_testmain_${layer}_${build})
endfunction()
