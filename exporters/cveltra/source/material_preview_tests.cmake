# The material's preview rendered in the host's preview document through the built SDK library,
# in the test program and through the runner with the built plug-in.
if(TARGET cveltra_source_MaterialPreview_test)
  add_dependencies(cveltra_source_MaterialPreview_test veltra_sdk sobol_dirdata default_settings veltra_font cveltraR20 c4dsim)
  target_link_libraries(cveltra_source_MaterialPreview_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_MaterialPreview_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so"
    VELTRA_PLUGIN_PATH="${CMAKE_BINARY_DIR}/bin/plugins/cveltraR20/cveltraR20.so" VELTRA_C4DSIM_PATH="${CMAKE_BINARY_DIR}/bin/c4dsim")
endif()
