# The tags' tests read the description resources of the plug-in's res folder.
if(TARGET cveltra_source_Tags_test)
  target_compile_definitions(cveltra_source_Tags_test PRIVATE VELTRA_PLUGIN_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
# The render-settings object's tests read its description resource, and start the plug-in over
# the built SDK library for the device selection.
if(TARGET cveltra_source_VeltraRenderSettings_test)
  add_dependencies(cveltra_source_VeltraRenderSettings_test veltra_sdk)
  target_compile_definitions(cveltra_source_VeltraRenderSettings_test PRIVATE VELTRA_PLUGIN_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}"
    VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res" VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so")
endif()
# The in-host render runs the built SDK library inside the test program.
cveltra_sdk_library_test(cveltra_source_InHostRender_test)
