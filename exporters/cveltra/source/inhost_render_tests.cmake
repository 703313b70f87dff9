# The in-host render against the console program's render of the same document's scene file.
if(TARGET cveltra_source_InHostConsole_test)
  add_dependencies(cveltra_source_InHostConsole_test veltra_sdk veltra_console sobol_dirdata default_settings veltra_font)
  target_link_libraries(cveltra_source_InHostConsole_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_InHostConsole_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so" VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# The in-host render on the library's OpenCL path; the test names the program binaries the
# library's cache writes for the device.
if(TARGET cveltra_source_InHostGPU_test)
  add_dependencies(cveltra_source_InHostGPU_test veltra_sdk sobol_dirdata default_settings veltra_font)
  target_link_libraries(cveltra_source_InHostGPU_test PRIVATE graphics PkgConfig::XXHASH)
  target_compile_definitions(cveltra_source_InHostGPU_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so")
endif()
