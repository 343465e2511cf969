# The window tests run in the wine prefix the other Windows runs share, so they take turns.
if(vardex_win32_tests_TESTS)
  set_tests_properties(${vardex_win32_tests_TESTS} PROPERTIES RESOURCE_LOCK wineprefix)
endif()
