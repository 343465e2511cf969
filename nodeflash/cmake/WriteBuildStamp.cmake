# Writes the build stamp header: the toolchain, the source revision and the build time.
# Run at every build (cmake -P) so that the revision and the time describe that build.
# Inputs: SOURCE_DIR, OUTPUT, TOOLCHAIN.
execute_process(
  COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
  OUTPUT_VARIABLE revision
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE git_status)
if(NOT git_status EQUAL 0 OR NOT revision MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  # Built outside a git checkout: the revision is unknown.
  set(revision "0000000000000000000000000000000000000000")
endif()
# Honours SOURCE_DATE_EPOCH for reproducible builds.
string(TIMESTAMP build_time "%Y-%m-%d %H:%M:%S UTC" UTC)

set(content "// Generated at build time; do not edit.
#pragma once
#define NODEFLASH_TOOLCHAIN \"${TOOLCHAIN}\"
#define NODEFLASH_REVISION \"${revision}\"
#define NODEFLASH_BUILD_TIME \"${build_time}\"
")
file(WRITE "${OUTPUT}.new" "${content}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
