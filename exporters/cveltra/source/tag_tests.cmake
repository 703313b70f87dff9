# The tags' tests read the description resources of the plug-in's res folder.
if(TARGET cveltra_source_Tags_test)
  target_compile_definitions(cveltra_source_Tags_test PRIVATE VELTRA_PLUGIN_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
# The render-settings object's tests read its description resource.
if(TARGET cveltra_source_VeltraRenderSettings_test)
  target_compile_definitions(cveltra_source_VeltraRenderSettings_test PRIVATE VELTRA_PLUGIN_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
