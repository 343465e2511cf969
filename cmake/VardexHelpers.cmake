# vardex_add_tests_folder()
# The folder's tests/. The Windows build (run under wine) takes tests/windows instead, where
# a folder has one: most tests drive Linux seams (sysfs, pseudo-terminals, the bench), and
# those that do not are listed there again.
function(vardex_add_tests_folder)
  if(NOT BUILD_TESTING)
    return()
  endif()
  if(NOT WIN32)
    add_subdirectory(tests)
  elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/CMakeLists.txt)
    add_subdirectory(tests/windows)
  endif()
endfunction()

# vardex_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds])
# One GoogleTest executable; every test case becomes a CTest test carrying the labels
# (unit, bench, slow) and the time limit (300 s unless given).
function(vardex_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listed when CTest runs, under the emulator, instead of at every build.
    set(discovery_mode DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(${T_NAME}
    ${discovery_mode}
    TEST_LIST ${T_NAME}_TESTS
    # A hung test must not hold CI until its own limit.
    PROPERTIES TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # Labels are set after discovery: passed through PROPERTIES, a list keeps only its first.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${label_file}
    "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS [==[${T_LABELS}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# vardex_add_fuzzer(NAME name SOURCES ... [LIBS ...])
# A libFuzzer target, built only when VARDEX_FUZZ is on (clang); `fuzzers` builds them all.
# Its seed corpus, valid inputs it starts from, is fuzz/seeds/NAME beside the CMakeLists
# (seeds/NAME when that is in fuzz/ itself); the fuzz build links it as
# fuzz-seeds/NAME, which CI copies into the corpus of its run.
function(vardex_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT VARDEX_FUZZ)
    return()
  endif()
  get_filename_component(folder_name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(folder_name STREQUAL "fuzz")
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${F_NAME})
  else()
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${F_NAME})
  endif()
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "fuzz target ${F_NAME} has no seed corpus: add valid inputs to ${seeds}")
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-seeds)
  file(CREATE_LINK ${seeds} ${CMAKE_BINARY_DIR}/fuzz-seeds/${F_NAME} SYMBOLIC)
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${F_NAME})
endfunction()

# Tests that keep the fuzz targets' seeds valid link this: tools/fuzz-seeds/fuzz_seeds.h
# reads a target's seed folder below the source tree.
add_library(vardex_fuzz_seeds INTERFACE)
target_include_directories(vardex_fuzz_seeds INTERFACE ${PROJECT_SOURCE_DIR}/tools/fuzz-seeds)
target_compile_definitions(vardex_fuzz_seeds INTERFACE VARDEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
