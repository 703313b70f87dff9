# The realtime preview over the built SDK library.
if(TARGET cveltra_source_RealtimePreview_test)
  add_dependencies(cveltra_source_RealtimePreview_test veltra_sdk sobol_dirdata default_settings veltra_font)
  target_link_libraries(cveltra_source_RealtimePreview_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_RealtimePreview_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so")
endif()
if(TARGET cveltra_source_RealtimePreviewScripted_test)
  add_dependencies(cveltra_source_RealtimePreviewScripted_test c4d_scripted_sdk)
  target_compile_definitions(cveltra_source_RealtimePreviewScripted_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SCRIPTED_SDK_PATH="$<TARGET_FILE:c4d_scripted_sdk>")
endif()
if(TARGET cveltra_source_RealtimePreviewChanges_test)
  add_dependencies(cveltra_source_RealtimePreviewChanges_test veltra_sdk sobol_dirdata default_settings veltra_font)
  target_link_libraries(cveltra_source_RealtimePreviewChanges_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_RealtimePreviewChanges_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so")
endif()
# The preview through the runner and the built plug-in.
if(TARGET cveltra_source_RealtimePreviewRoom_test)
  add_dependencies(cveltra_source_RealtimePreviewRoom_test c4dsim cveltraR20)
  target_link_libraries(cveltra_source_RealtimePreviewRoom_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_RealtimePreviewRoom_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# With the GPU switch, on the machine's OpenCL device.
if(TARGET cveltra_source_RealtimePreviewGPU_test)
  add_dependencies(cveltra_source_RealtimePreviewGPU_test veltra_sdk sobol_dirdata default_settings veltra_font)
  target_link_libraries(cveltra_source_RealtimePreviewGPU_test PRIVATE graphics PkgConfig::XXHASH)
  target_compile_definitions(cveltra_source_RealtimePreviewGPU_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res"
    VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so")
endif()
