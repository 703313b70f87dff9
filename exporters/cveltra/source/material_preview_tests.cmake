# The material's preview rendered in the host's preview document through the built SDK library.
if(TARGET cveltra_source_MaterialPreview_test)
  add_dependencies(cveltra_source_MaterialPreview_test veltra_sdk sobol_dirdata default_settings veltra_font)
  target_compile_definitions(cveltra_source_MaterialPreview_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so")
endif()
