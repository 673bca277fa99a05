# tamso_library(<name> SOURCES ... [DEPS ...])
#   A static library tamso_<name> (alias tamso::<name>); <name> uses "_" for nesting,
#   so src/platform/fs is tamso_library(platform_fs ...). Headers are included as
#   "base/error.h", "platform/fs/fs.h", "config/config.h".
# A release build optimises for speed (the preset's -O2) only the packages
# whose speed a user waits for: the ones that move and parse bytes (base,
# platform, the hot-reload relay, archive staging, the logger). Every other
# package is command wiring that waits on the network, the disk or a person;
# it is optimised for size (-Oz), which compiles in about two thirds of the
# time and keeps the program's pages few.
set(TAMSO_SPEED_PACKAGES "^(base|base_.*|platform_.*|hotreload|build|diag)$")

# With TAMSO_PCH (the release presets) the standard and library headers that
# nearly every source reads are parsed, and their common templates
# instantiated, once per optimisation level instead of once per source: about
# two seconds of every compile. A precompiled header must be built with the
# flags of the sources that use it, so there is one for the speed packages and
# one for the rest. Only headers of other projects go in it; the test preset
# builds without it, so a source that forgets an include still fails there.
set(TAMSO_PCH_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

function(tamso_pch_provider target)
  add_library(${target} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_precompile_headers(${target} PRIVATE ${TAMSO_PCH_HEADERS})
  # No build time in the header, so the compiler cache can reuse it and the
  # compiles that read it (scripts/tamso sets the cache's sloppiness to match).
  target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
endfunction()

if(TAMSO_PCH)
  tamso_pch_provider(tamso_pch_speed)
  tamso_pch_provider(tamso_pch_size)
  target_compile_options(tamso_pch_size PRIVATE $<$<CONFIG:Release>:-Oz>)
endif()

# Gives <target> the precompiled header of its optimisation group.
function(tamso_use_pch target group)
  if(TAMSO_PCH)
    target_precompile_headers(${target} REUSE_FROM tamso_pch_${group})
  endif()
endfunction()

function(tamso_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tamso_${name} STATIC ${ARG_SOURCES})
  add_library(tamso::${name} ALIAS tamso_${name})
  if(name MATCHES "${TAMSO_SPEED_PACKAGES}")
    tamso_use_pch(tamso_${name} speed)
  else()
    target_compile_options(tamso_${name} PRIVATE $<$<CONFIG:Release>:-Oz>)
    tamso_use_pch(tamso_${name} size)
  endif()
  target_include_directories(tamso_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(tamso_${name} PUBLIC ${ARG_DEPS})
endfunction()

# tamso_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [NO_UNITY])
#   A GoogleTest program whose cases are registered one by one with CTest.
#   NO_UNITY compiles its sources one by one (their file-local names clash).
function(tamso_test name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # A test source is compiled into one program only, so it is compiled
  # without optimisation (a third faster); the libraries that every test
  # program links stay at the preset's level, which keeps the programs small.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # Only the libraries need the fuzzer's coverage instrumentation.
  if(TAMSO_BUILD_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  # Unity batches follow the preset (CMAKE_UNITY_BUILD), as the libraries do.
  if(ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  # The tree's paths are given only to the sources that use them (found when
  # cmake runs): a compile whose command line holds an absolute path of this
  # clone cannot be reused from the compiler cache by a clone in another
  # folder. Re-run cmake when a source starts using them.
  foreach(source ${ARG_SOURCES})
    get_filename_component(path ${source} ABSOLUTE)
    if(EXISTS ${path})
      file(STRINGS ${path} uses REGEX "TAMSO_TEST_(SOURCE|BINARY)_DIR" LIMIT_COUNT 1)
      if(uses)
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
          TAMSO_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
          TAMSO_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
      endif()
    endif()
  endforeach()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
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
