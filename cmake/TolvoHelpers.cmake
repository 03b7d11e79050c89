# Warnings for our own targets.
function(tolvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# One GoogleTest executable from every .cpp in a folder.
#   tolvo_test_folder(NAME dir [LABELS label...] [LIBS lib...])
# Tests find the source tree through the TOLVO_SOURCE_DIR macro and environment variable; the
# executables of each label are gathered for the build target tests_<label> (tests/CMakeLists.txt).
function(tolvo_test_folder name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${dir})
  target_compile_definitions(${name} PRIVATE TOLVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  tolvo_warnings(${name})
  # Test code compiles unoptimised: half the compile time; the code under test keeps its own flags.
  target_compile_options(${name} PRIVATE -O0)
  # GoogleTest's header is then most of a test file's compile time: each test target parses it once.
  if(TOLVO_PCH)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  endif()
  # Eight test files compile as one: their shared headers are parsed once. GCC then takes each file for a
  # header and warns of every fixture in an anonymous namespace.
  if(TOLVO_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels plain)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TOLVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS "${labels}")
  foreach(label ${labels})
    set_property(GLOBAL APPEND PROPERTY TOLVO_TESTS_${label} ${name})
  endforeach()
endfunction()

# One benchmark executable from one .cpp.
function(tolvo_benchmark name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# A plain C++ static library from every .cpp in the calling folder (an interface library while it has none).
#   tolvo_plain_library(name [EXCLUDE regex] [LIBS lib...])
function(tolvo_plain_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    tolvo_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# JUCE's module headers take most of a JUCE file's compile time: a target with many JUCE files
# parses them once, as a precompiled header (TOLVO_PCH, on by default).
#   tolvo_juce_precompiled(target...)   targets that do not exist are skipped
function(tolvo_juce_precompiled)
  if(NOT TOLVO_PCH)
    return()
  endif()
  foreach(target ${ARGN})
    if(TARGET ${target})
      target_precompile_headers(${target} PRIVATE <juce_audio_utils/juce_audio_utils.h> <juce_gui_extra/juce_gui_extra.h>)
    endif()
  endforeach()
endfunction()

# The solver's and the board's per-sample functions start on cache-line boundaries: where the linker happens to
# place them otherwise moves the dense pattern's speed by several percent from one build to the next, whatever the
# change. The code is the same; only its padding differs. (Aligning every loop too pads the hot loops with
# instructions that run, and was no faster.)
function(tolvo_hot_code target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -falign-functions=64)
  endif()
endfunction()
