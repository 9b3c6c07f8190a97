# The layers of the engine and the front end, lowest first: each program is built of one static
# library per layer (cmake/telq.cmake), each layer's tests link only that layer and those below
# (cmake/tests.cmake), and no source includes a header of a higher layer (cmake/check-includes.cmake).
#
#   layer     what it holds                 sources                      tests
set(TELQ_LAYER_TABLE
  # The upper-case table, the DOS letter rule, the CP866 table, the byte order, the error codes,
  # the table and memo file formats, the build's constants and the state checks: what every
  # layer takes, the platform's too.
  "base       engine/base,engine/build.h    tests/base"
  # The platform services, one set of sources per build and host (CMakeLists.txt picks them).
  "platform   engine/platform               tests/platform"
  # Dates, text helpers, the object base and list, the run time and the error road.
  "support    engine/support                tests/support"
  # The disk file object.
  "file       engine/file                   tests/file"
  # The table classes, their field values, memo files, record writing and order hooks, and the
  # record search in a folder of its own. Its scenarios are in tests/scenarios (below).
  "table      engine/table,engine/table/search  tests/table,tests/table/search"
  # The work areas and the engine's start-up: the engine's face to the front end.
  "areas      engine/areas                  tests/areas"
  # What every front end shares: the query, the directory rules, a record's typed values and
  # their encodings.
  "query      query                         tests/query"
  # The classic front end (its main, app/main.cc, is the program's own) and the programs run for
  # real.
  "app        app                           tests/app,tests/e2e,tests/windows"
  # The telq command (its main, telq/main.cc, is the program's own) and the command run for real.
  "telq       telq                          tests/telq"
  # telq-web, the directory as a web page and a JSON API (its main, web/main.cc, is the program's
  # own), and the server run for real.
  "web        web                           tests/web")

# The front ends: each rests on the layer below the first of them, and none on another, so that
# what two of them share has to move down into that layer.
set(TELQ_FRONT_ENDS app telq web)
# The layers that only some programs are built with (every other layer is in every program): the
# telq command and telq-web are made on the Win32 program's engine, and for a POSIX host alone.
set(TELQ_BUILDS_OF_telq w32)
set(TELQ_BUILDS_OF_web w32)
set(TELQ_POSIX_ONLY_LAYERS telq web)

# Folders that keep their inner headers to themselves: only the folder's own files and its tests
# include them, and every other file only the headers named as the folder's face. The include
# check refuses any other include of them as it refuses an upward one.
#
#   folder                 its tests            its face
set(TELQ_CLOSED_FOLDERS
  # The record search: the table's declarations of it take its public types and the holder of
  # its kept walk; how its two walks work is its own.
  "engine/table/search   tests/table/search   search_types.h,cache_walk.h")

# The tests' helpers (tests/helpers/, file stems) that rest on a layer above the platform, by
# that layer; every other helper rests on the platform layer alone. test_main is the tests' main,
# built once for each tested layer, and starts the engine through the areas' start-up.
set(TELQ_TEST_HELPERS_OF_support error_capture exit_trace)
set(TELQ_TEST_HELPERS_OF_table table_fixture memo_fixture)
set(TELQ_TEST_HELPERS_OF_areas test_main)

# The scenario tests (tests/scenarios/, file stems), by the layer they rest on: several
# processes on one table, faults and crashes along a write, files of other programs. They are
# kept apart from the unit tests of one layer's files; each links its layer and those below.
set(TELQ_SCENARIOS_OF_table shared_writers_test write_faults_test writer_crash_test
  memo_interop_test)

# TELQ_LAYERS (the layers, lowest first) and, for each layer, TELQ_SOURCES_OF_<layer> and
# TELQ_TESTS_OF_<layer>: its folders and files, from the top of the tree (its scenarios too).
set(TELQ_LAYERS)
foreach(row ${TELQ_LAYER_TABLE})
  string(REGEX REPLACE " +" ";" cells "${row}")
  list(GET cells 0 layer)
  list(GET cells 1 sources)
  list(GET cells 2 tests)
  list(APPEND TELQ_LAYERS ${layer})
  string(REPLACE "," ";" TELQ_SOURCES_OF_${layer} ${sources})
  string(REPLACE "," ";" TELQ_TESTS_OF_${layer} ${tests})
  list(TRANSFORM TELQ_SCENARIOS_OF_${layer} REPLACE "(.+)" "tests/scenarios/\\1.cc"
    OUTPUT_VARIABLE scenarios)
  list(APPEND TELQ_TESTS_OF_${layer} ${scenarios})
endforeach()

# For each layer, TELQ_BELOW_OF_<layer> (the layer it rests on directly, empty for the lowest)
# and TELQ_REACH_OF_<layer> (itself and every layer it rests on, lowest first).
set(telqPrevious)
set(telqReach)
foreach(layer ${TELQ_LAYERS})
  if(NOT layer IN_LIST TELQ_FRONT_ENDS)
    set(TELQ_BELOW_OF_${layer} "${telqPrevious}")
    list(APPEND telqReach ${layer})
    set(TELQ_REACH_OF_${layer} ${telqReach})
    set(telqPrevious ${layer})
  endif()
endforeach()
foreach(layer ${TELQ_FRONT_ENDS})
  set(TELQ_BELOW_OF_${layer} "${telqPrevious}")
  set(TELQ_REACH_OF_${layer} ${telqReach} ${layer})
endforeach()
unset(telqPrevious)
unset(telqReach)
