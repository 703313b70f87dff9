# The scene saver's render check runs the console program on the scene it writes.
if(TARGET cveltra_source_VeltraSceneSaver_test)
  add_dependencies(cveltra_source_VeltraSceneSaver_test veltra_console)
  target_link_libraries(cveltra_source_VeltraSceneSaver_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_VeltraSceneSaver_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
