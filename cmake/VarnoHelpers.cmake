# varno_add_library(<name> DIRS <dir>... [DEPS <target>...] [EXCLUDE <file>...])
# A static library made of every source in the listed folders and their
# sub-folders, so that a new class or a new sub-folder needs no edit of the
# build files.
function(varno_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h"
         "${CMAKE_SOURCE_DIR}/${dir}/*.ui")
    list(APPEND sources ${found})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  foreach(skip IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_SOURCE_DIR}/${skip}")
  endforeach()
  if(NOT sources)
    set(empty "${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp")
    file(WRITE "${empty}" "// ${name} has no sources yet\n")
    set(sources "${empty}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  varno_check_layer_includes(${name} "${ARG_DIRS}" "${ARG_DEPS}" "${sources}")
endfunction()

# Every library of the tree shares one include root, so the compiler alone
# would let any source include any header. A library sees the headers of its
# own top-level folders and of the libraries it links (and theirs); building it
# fails when one of its sources includes a header of any other layer folder.
set(VARNO_LAYER_FOLDERS core model storage transport protocol ui app CACHE INTERNAL "")
function(varno_check_layer_includes name dirs deps sources)
  set(visible)
  foreach(dir IN LISTS dirs)
    string(REGEX REPLACE "/.*$" "" top "${dir}")
    list(APPEND visible "${top}")
  endforeach()
  foreach(dep IN LISTS deps)
    if(TARGET ${dep})
      get_target_property(seen ${dep} VARNO_VISIBLE_FOLDERS)
      if(seen)
        list(APPEND visible ${seen})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_target_properties(${name} PROPERTIES VARNO_VISIBLE_FOLDERS "${visible}")
  set(list "${CMAKE_BINARY_DIR}/layers/${name}.sources")
  set(stamp "${CMAKE_BINARY_DIR}/layers/${name}.checked")
  string(REPLACE ";" "\n" lines "${sources}")
  file(CONFIGURE OUTPUT "${list}" CONTENT "${lines}\n")
  string(REPLACE ";" "," visibleText "${visible}")
  string(REPLACE ";" "," layersText "${VARNO_LAYER_FOLDERS}")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DLIBRARY=${name}" "-DSOURCES_FILE=${list}"
            "-DVISIBLE=${visibleText}" "-DLAYERS=${layersText}" "-DSTAMP=${stamp}"
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake"
    DEPENDS ${sources} "${list}" "${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake"
    COMMENT "Checking the includes of ${name} against its links"
    VERBATIM)
  target_sources(${name} PRIVATE "${stamp}")
endfunction()

# Every test limit is multiplied by VARNO_TEST_TIME_FACTOR: the sanitizer build
# runs several times slower than the normal one, whose limits stay as written.
if(VARNO_SANITIZE)
  set(VARNO_TEST_TIME_FACTOR 4 CACHE STRING "Multiplier of every test's time limit")
else()
  set(VARNO_TEST_TIME_FACTOR 1 CACHE STRING "Multiplier of every test's time limit")
endif()

# varno_test_timeout(<variable> <seconds>): the limit of a test written as <seconds>.
# A limit only catches a hung test. The written limits fit an idle eight-core
# machine; a loaded or two-core one takes several times as long, so CTest gets
# three times the written limit.
function(varno_test_timeout out seconds)
  math(EXPR scaled "${seconds} * ${VARNO_TEST_TIME_FACTOR} * 3")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# varno_add_test(<name> SOURCES <file>... [LIBS <target>...] [GUI] [TIMEOUT <s>] [SHARDS <n>]
#                [SHARD_BY_CLASS])
# One Qt Test binary; GUI tests run offscreen. With SHARDS, CTest runs it as <n> processes
# (<name>-0 ...), each taking every n-th test function (every n-th class with SHARD_BY_CLASS, for
# classes whose functions build on each other), so a long area does not hold up the suite.
function(varno_add_test name)
  cmake_parse_arguments(ARG "GUI;SHARD_BY_CLASS" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varno_test_support Qt5::Test ${ARG_LIBS})
  set(env "QT_QPA_PLATFORM=offscreen" "VARNO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "VARNO_BINARY_DIR=${CMAKE_BINARY_DIR}"
          "QT_GSTREAMER_PLAYBIN_AUDIOSINK=fakesink" "VARNO_TEST_TIME_FACTOR=${VARNO_TEST_TIME_FACTOR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  varno_test_timeout(ARG_TIMEOUT ${ARG_TIMEOUT})
  # Qt Test's own limit per test function (five minutes unless set) is no
  # tighter than the test's: a function of several sign-ups on a loaded
  # machine may take longer, and only a hang should be stopped.
  math(EXPR functionLimit "${ARG_TIMEOUT} * 1000")
  list(APPEND env "QTEST_FUNCTION_TIMEOUT=${functionLimit}")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT}
                         FIXTURES_REQUIRED test_keys)
    return()
  endif()
  if(ARG_SHARD_BY_CLASS)
    list(APPEND env "VARNO_TEST_SHARD_CLASSES=1")
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}-${shard} COMMAND ${name})
    set_tests_properties(${name}-${shard} PROPERTIES
      ENVIRONMENT "${env};VARNO_TEST_SHARD=${shard}/${ARG_SHARDS}" TIMEOUT ${ARG_TIMEOUT}
      FIXTURES_REQUIRED test_keys)
  endforeach()
endfunction()

# varno_add_deployment_values(<name> HOST <host> CA_FILE <ca.pem> [AFTER <target>])
# An object library holding other deployment values than the product's, for
# a program whose property VARNO_DEPLOYMENT is <name>. The CA file may be made
# by the build itself: AFTER names the one target that makes it. Without it,
# make's generator gives every target that needs the file its own copy of the
# rule, and a parallel build may run it twice at once, leaving a CA built in
# that matches no server certificate.
function(varno_add_deployment_values name)
  cmake_parse_arguments(ARG "" "HOST;CA_FILE;AFTER" "" ${ARGN})
  set(out "${CMAKE_BINARY_DIR}/generated/${name}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DTEMPLATE=${CMAKE_SOURCE_DIR}/core/DeploymentValues.cpp.in"
            "-DHOST=${ARG_HOST}" "-DCA_FILE=${ARG_CA_FILE}" "-DOUT=${out}"
            -P "${CMAKE_SOURCE_DIR}/cmake/WriteDeploymentValues.cmake"
    DEPENDS "${ARG_CA_FILE}" "${CMAKE_SOURCE_DIR}/core/DeploymentValues.cpp.in"
            "${CMAKE_SOURCE_DIR}/cmake/WriteDeploymentValues.cmake"
    VERBATIM)
  add_library(${name} OBJECT "${out}")
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  if(ARG_AFTER)
    add_dependencies(${name} ${ARG_AFTER})
  endif()
endfunction()
