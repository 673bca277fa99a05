# tamso_library(<name> [LINKS_ALONE | LINK_GROUP <group> [OWN_ARCHIVE]] SOURCES ... [DEPS ...])
#   A static library tamso_<name> (alias tamso::<name>); <name> uses "_" for nesting,
#   so src/platform/fs is tamso_library(platform_fs ...). Headers are included as
#   "base/error.h", "platform/fs/fs.h", "config/config.h".
# A release build optimises for speed (the preset's -O2) only the packages
# whose speed a user waits for: the ones that move and parse bytes (base,
# platform, the hot-reload relay, archive staging, the logger, the app
# graph's decoder and documents). Every other
# package is command wiring that waits on the network, the disk or a person;
# it is optimised for size (-Oz), which compiles in about two thirds of the
# time and keeps the program's pages few.
set(TAMSO_SPEED_PACKAGES "^(base|base_.*|platform_.*|hotreload|build|diag|appgraph)$")

# With TAMSO_PCH (every preset) the standard and library headers that nearly
# every source reads are parsed, and their common templates instantiated, once
# per set of flags instead of once per source: about two seconds of every
# compile. A precompiled header must be built with the flags of the sources
# that use it, so there is one per group of sources that share their flags:
#   speed, size  the libraries (-O2 and -Oz in a release build; one set of
#                flags in the test tree, so there `size` is `speed`)
#   ws           platform/ws's transports, which add Asio, Beast and OpenSSL
#   test         the test programs (-O0, no coverage), which add GoogleTest
#   support      tests/support, which adds Asio, Beast and cpp-httplib
# Only headers of other projects go in them.
set(TAMSO_PCH_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)
set(TAMSO_PCH_TEST_HEADERS ${TAMSO_PCH_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)
set(TAMSO_PCH_ASIO_HEADERS
  <openssl/ssl.h> <boost/asio.hpp> <boost/asio/ssl.hpp> <boost/beast/core.hpp>
  <boost/beast/http.hpp> <boost/beast/ssl.hpp> <boost/beast/websocket.hpp>
  <boost/beast/websocket/ssl.hpp>)
# Test programs and the test tree's own libraries compile with these, and so
# do their precompiled headers.
# Only the libraries need the fuzzer's coverage instrumentation.
set(TAMSO_NO_COVERAGE_OPTIONS)
if(TAMSO_BUILD_FUZZ)
  list(APPEND TAMSO_NO_COVERAGE_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()
set(TAMSO_TEST_SOURCE_OPTIONS $<$<CONFIG:Debug>:-O0> ${TAMSO_NO_COVERAGE_OPTIONS})

# A source reads its precompiled header through the driver's -include, which
# finds <header>.pch beside the header (clang's own form, -Xclang -include,
# hides the header's path from the compiler cache, which then cannot make it
# relative to CCACHE_BASEDIR).
set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)

# tamso_pch_provider(<target> HEADERS ... [OPTIONS ...] [LIBS ...])
#   The precompiled header of one group; LIBS give it their macros.
function(tamso_pch_provider target)
  cmake_parse_arguments(ARG "" "" "HEADERS;OPTIONS;LIBS" ${ARGN})
  add_library(${target} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
  # No build time in the header, so the compiler cache can reuse the compiles
  # that read it (the launcher sets the cache's sloppiness to match).
  target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp ${ARG_OPTIONS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  # The header holds this tree's paths; the cache hashes the checksum beside
  # it instead, which leaves them out, so that a clone in another folder
  # reuses the compiles of this one (scripts/pch-checksum).
  set(pch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/cmake_pch.hxx.pch)
  add_custom_command(OUTPUT ${pch}.sum
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/pch-checksum ${PROJECT_BINARY_DIR} ${pch}
    DEPENDS ${pch} ${PROJECT_SOURCE_DIR}/scripts/pch-checksum
    VERBATIM)
  add_custom_target(${target}_sum DEPENDS ${pch}.sum)
  add_dependencies(${target}_sum ${target})
endfunction()

if(TAMSO_PCH)
  tamso_pch_provider(tamso_pch_speed HEADERS ${TAMSO_PCH_HEADERS})
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    tamso_pch_provider(tamso_pch_size HEADERS ${TAMSO_PCH_HEADERS} OPTIONS -Oz)
  endif()
  # In the test tree the transports compile without optimisation: with the
  # sanitizers, -O1 spends more than half of their time optimising Asio's
  # templates, for code whose speed no test waits on.
  tamso_pch_provider(tamso_pch_ws HEADERS ${TAMSO_PCH_HEADERS} ${TAMSO_PCH_ASIO_HEADERS}
    OPTIONS $<$<CONFIG:Debug>:-O0> LIBS tamso_beast Boost::headers)
  if(TAMSO_BUILD_TESTS)
    tamso_pch_provider(tamso_pch_test HEADERS ${TAMSO_PCH_TEST_HEADERS}
      OPTIONS ${TAMSO_TEST_SOURCE_OPTIONS} LIBS GTest::gmock GTest::gtest)
  endif()
  # tests/support keeps the preset's optimisation (the stand-in service, the
  # relay and the terminal model carry the tests' traffic); no fuzz target
  # links it, so neither it nor its precompiled header has coverage.
  # The libraries that no fuzz target runs compile without its coverage
  # (src/cmd/CMakeLists.txt).
  if(TAMSO_BUILD_FUZZ)
    tamso_pch_provider(tamso_pch_nocov HEADERS ${TAMSO_PCH_HEADERS}
      OPTIONS ${TAMSO_NO_COVERAGE_OPTIONS})
  endif()
  if(TAMSO_BUILD_TESTS OR TAMSO_BUILD_BENCH)
    tamso_pch_provider(tamso_pch_support
      HEADERS ${TAMSO_PCH_TEST_HEADERS} ${TAMSO_PCH_ASIO_HEADERS} <httplib.h>
      OPTIONS ${TAMSO_NO_COVERAGE_OPTIONS}
      LIBS GTest::gmock GTest::gtest httplib::httplib Boost::headers tamso_beast)
  endif()
endif()

# Gives <target> the precompiled header of its group (again: another group).
function(tamso_use_pch target group)
  if(NOT TAMSO_PCH)
    return()
  endif()
  if(group STREQUAL "size" AND NOT TARGET tamso_pch_size)
    set(group speed)
  endif()
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM tamso_pch_${group})
  add_dependencies(${target} tamso_pch_${group}_sum)
endfunction()

function(tamso_library name)
  cmake_parse_arguments(ARG "LINKS_ALONE;OWN_ARCHIVE" "LINK_GROUP" "SOURCES;DEPS" ${ARGN})
  if(ARG_LINK_GROUP AND NOT ARG_OWN_ARCHIVE)
    tamso_group_library(${ARG_LINK_GROUP} ${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    return()
  endif()
  add_library(tamso_${name} STATIC ${ARG_SOURCES})
  add_library(tamso::${name} ALIAS tamso_${name})
  tamso_library_flags(tamso_${name} ${name})
  target_link_libraries(tamso_${name} PUBLIC ${ARG_DEPS})
  if(ARG_LINK_GROUP)
    tamso_link_alone(tamso_${ARG_LINK_GROUP} tamso_${name})
  elseif(ARG_LINKS_ALONE)
    tamso_link_alone(tamso_${name} tamso_${name})
    tamso_wide_unity_batches(tamso_${name})
    set_property(GLOBAL APPEND PROPERTY TAMSO_ALONE_LIBRARIES tamso_${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY TAMSO_LIBRARIES tamso_${name})
endfunction()

function(tamso_library_flags target name)
  if(name MATCHES "${TAMSO_SPEED_PACKAGES}")
    tamso_use_pch(${target} speed)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Oz>)
    tamso_use_pch(${target} size)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
endfunction()

# The libraries of the command layer are many and small, and a unity batch
# pays for parsing the project's headers once for all its sources: theirs
# hold three times the preset's number of sources, so that the layer
# compiles in about as many batches as one library of it would.
function(tamso_wide_unity_batches target)
  if(CMAKE_UNITY_BUILD_BATCH_SIZE)
    math(EXPR size "${CMAKE_UNITY_BUILD_BATCH_SIZE} * 3")
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# A library of a LINK_GROUP (but OWN_ARCHIVE) declares its sources and DEPS
# as any other, and its sources compile in the group's archive
# (tamso_<group>), in batches with the other members' sources; tamso_<name>
# links that archive and the DEPS. OWN_ARCHIVE: the library keeps an archive
# of its own, which programs link without the rest of the group.
function(tamso_group_library group name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(archive tamso_${group})
  if(NOT TARGET ${archive})
    add_library(${archive} STATIC)
    tamso_library_flags(${archive} ${group})
    tamso_wide_unity_batches(${archive})
    tamso_link_alone(${archive} ${archive})
    set_property(GLOBAL APPEND PROPERTY TAMSO_LIBRARIES ${archive})
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  target_sources(${archive} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${archive} PUBLIC ${ARG_DEPS})
  add_library(tamso_${name} INTERFACE)
  add_library(tamso::${name} ALIAS tamso_${name})
  target_link_libraries(tamso_${name} INTERFACE ${archive})
endfunction()

# LINKS_ALONE: the build links the library's whole archive against its DEPS
# alone, into a program that is thrown away (tamso_<name>_links_alone), so
# that the linker refuses a call into a library the DEPS do not name; the
# archives of a static library's users never hold it to its DEPS otherwise.
# LINK_GROUP <group>: the group's archive (which holds the sources of every
# member but those with an OWN_ARCHIVE) and the OWN_ARCHIVE members' whole
# archives link alone together (tamso_<group>_links_alone), against all their
# DEPS: the linker refuses a call out of the group into a library none of
# them names.
# The families of src/cmd link alone, the shared layer as one group: a
# family calls no other family, the shared layer no family. ALL builds them;
# the program waits for them (src/cmd/CMakeLists.txt). The link keeps every
# section (--gc-sections would drop the calls nothing reaches), writes no
# symbols or debug sections, and its program is emptied once linked.
# lld links them in a fraction of the default linker's time, in every tree.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TAMSO_LINKS_ALONE_LLD)
# TAMSO_LINKS_ALONE_WITH names objects that stand in for a part above the
# library (src/cmd/CMakeLists.txt).
add_library(tamso_links_alone_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/links_alone_main.cpp)
function(tamso_link_alone group target)
  set(check ${group}_links_alone)
  if(NOT TARGET ${check})
    add_executable(${check} $<TARGET_OBJECTS:tamso_links_alone_main> ${TAMSO_LINKS_ALONE_WITH})
    target_link_options(${check} PRIVATE -Wl,--no-gc-sections -Wl,--strip-all)
    if(TAMSO_LINKS_ALONE_LLD)
      target_link_options(${check} PRIVATE -fuse-ld=lld LINKER:--threads=1)
    endif()
    # The sanitizers' runtime as the shared object: its symbols, not its code.
    if(TAMSO_SANITIZE)
      target_link_options(${check} PRIVATE -shared-libsan)
    endif()
    set_target_properties(${check} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
      ${PROJECT_BINARY_DIR}/links_alone)
    add_custom_command(TARGET ${check} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E rm -f $<TARGET_FILE:${check}>
      COMMAND ${CMAKE_COMMAND} -E touch $<TARGET_FILE:${check}>
      VERBATIM)
    set_property(GLOBAL APPEND PROPERTY TAMSO_LINKS_ALONE ${check})
  endif()
  # Every object of the archive, ahead of the libraries (which may name it
  # again, as another member's dependency).
  target_link_options(${check} PRIVATE
    "LINKER:--whole-archive,$<TARGET_FILE:${target}>,--no-whole-archive")
  set_property(TARGET ${check} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${target}>)
  target_link_libraries(${check} PRIVATE ${target})
  set_property(GLOBAL APPEND PROPERTY TAMSO_LINKED_ALONE ${target})
endfunction()

# tamso_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [NO_UNITY]
#            [COCKPIT_TESTS <regex>])
#   A GoogleTest program whose cases are registered one by one with CTest.
#   NO_UNITY compiles its sources one by one (their file-local names clash).
#   The cases whose names match COCKPIT_TESTS run dev loops, each taking one
#   of the machine's dev cockpit ports (tests/support/cockpit_slot.h).
function(tamso_test name)
  cmake_parse_arguments(ARG "NO_UNITY" "COCKPIT_TESTS" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # A test source is compiled into one program only, so it is compiled
  # without optimisation (a third faster); the libraries that every test
  # program links stay at the preset's level, which keeps the programs small.
  # Only the libraries need the fuzzer's coverage instrumentation.
  target_compile_options(${name} PRIVATE ${TAMSO_TEST_SOURCE_OPTIONS})
  tamso_use_pch(${name} test)
  # Unity batches follow the preset (CMAKE_UNITY_BUILD), as the libraries do.
  if(ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tamso_test_tree_paths tamso_test_main GTest::gmock GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # A case's CTest name is its GoogleTest name: without NO_PRETTY_VALUES CMake
  # appends how GoogleTest prints the parameter, which for a type with no
  # printer is its raw bytes, addresses among them, so the name would change
  # from build to build.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
  # The program's name is a label of each of its cases too, so that
  # `ctest -L '^<name>$'` (scripts/test <name>) runs one program's tests. (A
  # list does not survive gtest_discover_tests' PROPERTIES: the labels are set
  # after its cases are added, on the list of them that it keeps.)
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  set(cockpit_cases "")
  if(ARG_COCKPIT_TESTS)
    set(cockpit_cases
      "  foreach(case IN LISTS ${name}_TESTS)\n"
      "    if(case MATCHES \"${ARG_COCKPIT_TESTS}\")\n"
      "      set_tests_properties(\"\${case}\" PROPERTIES RESOURCE_GROUPS cockpit_ports:1)\n"
      "    endif()\n"
      "  endforeach()\n")
  endif()
  file(WRITE ${labels_file}
    "if(NOT \"\${${name}_TESTS}\" STREQUAL \"\")\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS};${name}\")\n"
    ${cockpit_cases}
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# A source that includes Boost.Asio/Beast or cpp-httplib instantiates their
# templates for its own handlers, the costliest compiles of the tree: it
# compiles alone, so that no unity batch outlasts the rest of a 2-core build,
# unless its target groups its own batches (UNITY_BUILD_MODE GROUP).
# Called once every target exists, for every target of <dir> and below.
set(TAMSO_UNITY_HEAVY_INCLUDE "^#include [<\"](boost/(asio|beast)|httplib\\.h|platform/ws/basic_stream\\.h|platform/ws/test_server\\.h|platform/http/loopback\\.h)")
function(tamso_unity_heavy_alone dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    get_target_property(unity_mode ${target} UNITY_BUILD_MODE)
    # A target that groups its own batches has weighed them.
    if(NOT unity OR unity_mode STREQUAL "GROUP")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      if(EXISTS ${path})
        file(STRINGS ${path} heavy REGEX "${TAMSO_UNITY_HEAVY_INCLUDE}" LIMIT_COUNT 1)
        if(heavy)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tamso_unity_heavy_alone(${subdir})
  endforeach()
endfunction()

# Adds every direct subdirectory of <dir> that has a CMakeLists.txt, so a new
# package needs no edit of a shared file.
function(tamso_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
