# The in-host render against the console program's render of the same document's scene file.
cveltra_sdk_library_test(cveltra_source_InHostConsole_test veltra_console)
if(TARGET cveltra_source_InHostConsole_test)
  target_link_libraries(cveltra_source_InHostConsole_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_InHostConsole_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# The in-host render on the library's OpenCL path; the test names the program binaries the
# library's cache writes for the device.
cveltra_sdk_library_test(cveltra_source_InHostGPU_test)
if(TARGET cveltra_source_InHostGPU_test)
  target_link_libraries(cveltra_source_InHostGPU_test PRIVATE graphics PkgConfig::XXHASH)
endif()
