# The material page's description is read from the plug-in's resources.
if(TARGET cveltra_source_MaterialDescription_test)
  target_compile_definitions(cveltra_source_MaterialDescription_test PRIVATE VELTRA_PLUGIN_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
