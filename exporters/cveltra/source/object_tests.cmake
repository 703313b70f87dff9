# The objects' tests read the description resources of the plug-in's res folder.
if(TARGET cveltra_source_Objects_test)
  target_compile_definitions(cveltra_source_Objects_test PRIVATE VELTRA_PLUGIN_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
