# The objects' tests read the description resources of the plug-in's res folder.
if(TARGET cveltra_source_Objects_test)
  target_compile_definitions(cveltra_source_Objects_test PRIVATE VELTRA_PLUGIN_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
# The instances' render check runs the console program on an exported scene.
if(TARGET cveltra_source_InstanceRender_test)
  add_dependencies(cveltra_source_InstanceRender_test veltra_console)
  target_compile_definitions(cveltra_source_InstanceRender_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
