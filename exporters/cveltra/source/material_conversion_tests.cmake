# The converters' materials written by the scene writer and read back by the parser: the test
# program links the scene reader, the plug-in library does not.
if(TARGET cveltra_source_MaterialConverters_test)
  target_link_libraries(cveltra_source_MaterialConverters_test PRIVATE scene_io)
endif()
# The media, likewise.
if(TARGET cveltra_source_MediumConversion_test)
  target_link_libraries(cveltra_source_MediumConversion_test PRIVATE scene_io)
endif()
# The room of the runner: its quick render through the console program and its render in the
# host, both with the built plug-in.
if(TARGET cveltra_source_MaterialRoomRender_test)
  add_dependencies(cveltra_source_MaterialRoomRender_test c4dsim cveltraR20 veltra_console)
  target_link_libraries(cveltra_source_MaterialRoomRender_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_MaterialRoomRender_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# Spheres of materials with media rendered in the runner's host through the built plug-in.
if(TARGET cveltra_source_MediumRunnerRender_test)
  add_dependencies(cveltra_source_MediumRunnerRender_test c4dsim cveltraR20)
  target_link_libraries(cveltra_source_MediumRunnerRender_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_MediumRunnerRender_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
