# The picture viewer's commands run the built SDK library inside the test program; the dialog's
# tests read its resource from the plug-in's res folder.
cveltra_sdk_library_test(cveltra_source_PictureViewerCommands_test cveltraR20 c4dsim)
if(TARGET cveltra_source_PictureViewerCommands_test)
  target_link_libraries(cveltra_source_PictureViewerCommands_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_PictureViewerCommands_test PRIVATE VELTRA_PLUGIN_PATH="${CMAKE_BINARY_DIR}/bin/plugins/cveltraR20/cveltraR20.so" VELTRA_C4DSIM_PATH="${CMAKE_BINARY_DIR}/bin/c4dsim")
endif()
if(TARGET cveltra_source_ToneMappingDialog_test)
  target_compile_definitions(cveltra_source_ToneMappingDialog_test PRIVATE VELTRA_PLUGIN_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
