# Stand-in SDK libraries for the loading tests: one with all four entries, one without each.
set(stub_sdk_libraries)
foreach(missing none veltraCreateInstance veltraGlobalLibraryInit veltraGlobalLibraryShutdown setMemAllocFunctions)
  set(stub c4d_stub_sdk_${missing})
  add_library(${stub} SHARED ${CMAKE_CURRENT_LIST_DIR}/testsupport/StubSDK.cpp)
  target_compile_definitions(${stub} PRIVATE STUB_WITHOUT_${missing})
  set_target_properties(${stub} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_stubs)
  list(APPEND stub_sdk_libraries ${stub})
endforeach()

foreach(t cveltra_source_PluginStart_test cveltra_source_Plugin_test)
  if(TARGET ${t})
    add_dependencies(${t} veltra_sdk veltra_console cveltraR20 c4dsim ${stub_sdk_libraries})
    target_compile_definitions(${t} PRIVATE
      VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so"
      VELTRA_STUB_SDK_DIR="${CMAKE_BINARY_DIR}/test_stubs"
      VELTRA_PLUGIN_PATH="${CMAKE_BINARY_DIR}/bin/plugins/cveltraR20/cveltraR20.so"
      VELTRA_C4DSIM_PATH="${CMAKE_BINARY_DIR}/bin/c4dsim"
      VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res")
  endif()
endforeach()
