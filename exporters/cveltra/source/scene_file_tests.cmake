# The scene-file tests run the built plug-in in c4dsim on the example scenes and render the
# scene files it writes with the console program.
if(TARGET cveltra_source_SceneFileRender_test)
  add_dependencies(cveltra_source_SceneFileRender_test c4dsim cveltraR20 veltra_console nk_data cveltra_example_scenes camera_response_data
    sobol_dirdata default_settings veltra_font)
  target_link_libraries(cveltra_source_SceneFileRender_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_SceneFileRender_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    VELTRA_EXAMPLES_DIR="${CMAKE_BINARY_DIR}/bin/examples/cveltra")
endif()
