# The Windows tests share one wine prefix and its registry with the end-to-end runs.
if(platform_windows_tests_TESTS)
  set_tests_properties(${platform_windows_tests_TESTS} PROPERTIES RESOURCE_LOCK wineprefix)
endif()
