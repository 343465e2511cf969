# Dependencies of the Windows build, from Debian's packages of this machine: nlohmann/json
# is header-only and GoogleTest comes as sources, so both serve the cross compiler. Only
# their own folders are put on its include path, never /usr/include.
set(VARDEX_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${VARDEX_THIRD_PARTY_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${VARDEX_THIRD_PARTY_INCLUDE}/nlohmann SYMBOLIC)
if(NOT EXISTS ${VARDEX_THIRD_PARTY_INCLUDE}/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json not found: install the Debian package nlohmann-json3-dev")
endif()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${VARDEX_THIRD_PARTY_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

include(DelayLoadedLibraries)

if(BUILD_TESTING)
  set(VARDEX_GOOGLETEST_SOURCE /usr/src/googletest)
  if(NOT EXISTS ${VARDEX_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found: install the Debian package googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Defines GTest::gtest, GTest::gmock and GTest::gtest_main as the installed package does.
  add_subdirectory(${VARDEX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
