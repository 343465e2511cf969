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

# vardex_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; every test case becomes a CTest test carrying the labels
# (unit, bench, slow).
function(vardex_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listed when CTest runs, under the emulator, instead of at every build.
    set(discovery_mode DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(${T_NAME}
    ${discovery_mode}
    TEST_LIST ${T_NAME}_TESTS
    # A hung test must not hold CI until its own limit.
    PROPERTIES TIMEOUT 300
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
function(vardex_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT VARDEX_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${F_NAME})
endfunction()
