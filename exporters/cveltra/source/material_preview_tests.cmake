# The material's preview rendered in the host's preview document through the built SDK library,
# in the test program and through the runner with the built plug-in.
cveltra_sdk_library_test(cveltra_source_MaterialPreview_test cveltraR20 c4dsim)
if(TARGET cveltra_source_MaterialPreview_test)
  target_link_libraries(cveltra_source_MaterialPreview_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_MaterialPreview_test PRIVATE VELTRA_PLUGIN_PATH="${CMAKE_BINARY_DIR}/bin/plugins/cveltraR20/cveltraR20.so" VELTRA_C4DSIM_PATH="${CMAKE_BINARY_DIR}/bin/c4dsim")
endif()
