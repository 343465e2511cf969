# System libraries that are no KnownDLL (WINUSB.DLL; SETUPAPI.DLL, which older Windows does
# not count among them) are delay-loaded: the loader resolves them at their first call, after
# the program's first act (platform::loadLibrariesFromSystem32Only) has restricted the search
# to System32, so a WINUSB.DLL planted beside Vardex.exe is never loaded, not even by an
# elevated setup. Each is a delay-import library made with dlltool -y from the exports of
# mingw-w64's own import library; link `delayed::<name>` instead of `<name>`.
find_program(VARDEX_DLLTOOL NAMES ${VARDEX_MINGW_PREFIX}-dlltool REQUIRED)
find_program(VARDEX_NM NAMES ${VARDEX_MINGW_PREFIX}-nm REQUIRED)
set(VARDEX_DELAYLOAD_DIR ${CMAKE_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${VARDEX_DELAYLOAD_DIR})

function(vardex_delay_loaded_library name dll)
  find_library(import_library_${name} NAMES lib${name}.a REQUIRED)
  set(import_library ${import_library_${name}})
  set(delayed ${VARDEX_DELAYLOAD_DIR}/lib${name}_delayed.a)
  if(NOT EXISTS ${delayed} OR ${import_library} IS_NEWER_THAN ${delayed})
    execute_process(COMMAND ${VARDEX_NM} -g --defined-only ${import_library} OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z0-9_]+" functions "${symbols}")
    list(TRANSFORM functions REPLACE "^[0-9a-f]+ T " "")
    list(REMOVE_DUPLICATES functions)
    list(JOIN functions "\n" exports)
    file(WRITE ${VARDEX_DELAYLOAD_DIR}/${name}.def "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${VARDEX_DLLTOOL} --input-def ${VARDEX_DELAYLOAD_DIR}/${name}.def --output-delaylib
                            ${delayed} --dllname ${dll} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_library(delayed::${name} INTERFACE IMPORTED GLOBAL)
  # The helper that loads them at the first call is mingw-w64's, in libmingwex.
  set_target_properties(delayed::${name} PROPERTIES INTERFACE_LINK_LIBRARIES ${delayed})
endfunction()

vardex_delay_loaded_library(winusb WINUSB.DLL)
vardex_delay_loaded_library(setupapi SETUPAPI.dll)
