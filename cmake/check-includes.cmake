# Fails when a source includes a header of a layer above its own (the layers of
# cmake/layers.cmake), or an inner header of a closed folder that is not its own (the closed
# folders of cmake/layers.cmake: only the folder's files and its tests include any header of it,
# everything else only its face). The link checks of cmake/telq.cmake catch a call that runs
# upward; this catches the include that needs no call, such as a constant or an inline function
# of a higher layer, before anything is compiled.
#
#   cmake -DTELQ_SOURCE_DIR=<tree> [-DTELQ_STAMP=<file>] [-DTELQ_PROBE=<source>:<include>]
#     -P cmake/check-includes.cmake
#
# TELQ_STAMP is touched when every include is in order. TELQ_PROBE checks one include line of a
# source that need not exist, instead of the tree: the check's own test.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# The places of each layer, from the top of the tree: its sources, its tests and its helpers.
set(places)
foreach(layer ${TELQ_LAYERS})
  foreach(place ${TELQ_SOURCES_OF_${layer}} ${TELQ_TESTS_OF_${layer}})
    list(APPEND places ${place})
    set(layerOf_${place} ${layer})
  endforeach()
  foreach(stem ${TELQ_TEST_HELPERS_OF_${layer}})
    foreach(place tests/helpers/${stem}.h tests/helpers/${stem}.cc)
      list(APPEND places ${place})
      set(layerOf_${place} ${layer})
    endforeach()
  endforeach()
endforeach()
list(APPEND places tests/helpers)
set(layerOf_tests/helpers platform)

# telq_layer_of(PATH OUT): the layer of the longest place that is PATH or holds it; empty for a
# path outside every layer (the fuzz targets, benchmarks and tools use the whole engine).
function(telq_layer_of path out)
  set(best "")
  set(bestLength 0)
  foreach(place ${places})
    string(LENGTH ${place} length)
    if(path STREQUAL place OR (path MATCHES "^${place}/" AND length GREATER bestLength))
      set(best ${layerOf_${place}})
      set(bestLength ${length})
      if(path STREQUAL place)
        break()
      endif()
    endif()
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# The closed folders, each with its tests (closedTestsOf_<folder>) and its face, the headers
# anyone may include (closedFaceOf_<folder>, file names inside the folder).
set(closedFolders)
foreach(row ${TELQ_CLOSED_FOLDERS})
  string(REGEX REPLACE " +" ";" cells "${row}")
  list(GET cells 0 folder)
  list(GET cells 1 tests)
  list(GET cells 2 face)
  list(APPEND closedFolders ${folder})
  set(closedTestsOf_${folder} ${tests})
  string(REPLACE "," ";" closedFaceOf_${folder} ${face})
endforeach()

# telq_inner_fault(SOURCE INCLUDE OUT): the closed folder whose inner header INCLUDE is, when
# SOURCE lies neither in that folder nor in its tests; empty when the include is in order.
function(telq_inner_fault source include out)
  set(fault "")
  foreach(folder ${closedFolders})
    if(include MATCHES "^${folder}/(.*)$")
      set(name ${CMAKE_MATCH_1})
      if(NOT name IN_LIST closedFaceOf_${folder} AND NOT source MATCHES "^${folder}/"
          AND NOT source MATCHES "^${closedTestsOf_${folder}}/")
        set(fault ${folder})
      endif()
    endif()
  endforeach()
  set(${out} ${fault} PARENT_SCOPE)
endfunction()

# telq_check_include(SOURCE INCLUDE): an error unless INCLUDE lies in SOURCE's layer or one it
# rests on (a front end rests on none of the others), and is no other folder's inner header.
set(faults 0)
macro(telq_check_include source include)
  telq_inner_fault(${source} ${include} closedFolder)
  if(closedFolder)
    message(NOTICE "${source} includes ${include}, an inner header of ${closedFolder}")
    math(EXPR faults "${faults} + 1")
  endif()
  telq_layer_of(${source} sourceLayer)
  telq_layer_of(${include} includeLayer)
  if(sourceLayer AND includeLayer AND NOT includeLayer IN_LIST TELQ_REACH_OF_${sourceLayer})
    # One line for each, as a compiler writes it, whatever its length.
    if(sourceLayer IN_LIST TELQ_FRONT_ENDS AND includeLayer IN_LIST TELQ_FRONT_ENDS)
      message(NOTICE "${source} (layer ${sourceLayer}) includes ${include} "
        "of the front end ${includeLayer} beside it")
    else()
      message(NOTICE "${source} (layer ${sourceLayer}) includes ${include} "
        "of the higher layer ${includeLayer}")
    endif()
    math(EXPR faults "${faults} + 1")
  endif()
endmacro()

if(DEFINED TELQ_PROBE)
  string(REPLACE ":" ";" probe ${TELQ_PROBE})
  list(GET probe 0 source)
  list(GET probe 1 include)
  telq_check_include(${source} ${include})
else()
  set(sources)
  foreach(place ${places})
    if(IS_DIRECTORY ${TELQ_SOURCE_DIR}/${place})
      file(GLOB_RECURSE found RELATIVE ${TELQ_SOURCE_DIR}
        ${TELQ_SOURCE_DIR}/${place}/*.h ${TELQ_SOURCE_DIR}/${place}/*.cc)
      list(APPEND sources ${found})
    elseif(EXISTS ${TELQ_SOURCE_DIR}/${place})
      list(APPEND sources ${place})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  foreach(source ${sources})
    file(STRINGS ${TELQ_SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" include "${line}")
      telq_check_include(${source} ${include})
    endforeach()
  endforeach()
endif()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) of a higher layer or of another folder's inner header")
endif()
if(DEFINED TELQ_STAMP)
  file(TOUCH ${TELQ_STAMP})
endif()
