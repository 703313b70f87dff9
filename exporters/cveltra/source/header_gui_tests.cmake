# The header GUI's tests read the pictures drawn into the built plug-in's folder and run the
# built plug-in in c4dsim.
if(TARGET cveltra_source_HeaderCustomGui_test)
  add_dependencies(cveltra_source_HeaderCustomGui_test cveltra_header_pictures cveltraR20 c4dsim veltra_sdk)
  target_link_libraries(cveltra_source_HeaderCustomGui_test PRIVATE graphics PkgConfig::TIFF)
  target_compile_definitions(cveltra_source_HeaderCustomGui_test PRIVATE
    VELTRA_PLUGIN_BUILD_DIR="${CMAKE_BINARY_DIR}/bin/plugins/cveltraR20"
    VELTRA_PLUGIN_PATH="${CMAKE_BINARY_DIR}/bin/plugins/cveltraR20/cveltraR20.so"
    VELTRA_C4DSIM_PATH="${CMAKE_BINARY_DIR}/bin/c4dsim")
endif()
