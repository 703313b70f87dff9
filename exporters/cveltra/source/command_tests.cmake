# The quick render's tests start the stand-in programs (core's launch_recorder); its render check
# runs c4dsim with the built plug-in and the console program.
if(TARGET cveltra_source_quickrender_test)
  add_dependencies(cveltra_source_quickrender_test launch_recorder)
  target_compile_definitions(cveltra_source_quickrender_test PRIVATE VELTRA_LAUNCH_RECORDER="$<TARGET_FILE:launch_recorder>")
endif()
if(TARGET cveltra_source_QuickRenderRender_test)
  add_dependencies(cveltra_source_QuickRenderRender_test launch_recorder c4dsim cveltraR20 veltra_console)
  target_link_libraries(cveltra_source_QuickRenderRender_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_QuickRenderRender_test PRIVATE VELTRA_LAUNCH_RECORDER="$<TARGET_FILE:launch_recorder>"
    VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# The material bake's tests read the baked JPEG files and render the baked clone with the console
# program.
if(TARGET cveltra_source_BakeMaterial_test)
  add_dependencies(cveltra_source_BakeMaterial_test veltra_console)
  target_link_libraries(cveltra_source_BakeMaterial_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_BakeMaterial_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# The material import's tests write material files with the renderer's material writer.
if(TARGET cveltra_source_ImportMaterial_test)
  target_link_libraries(cveltra_source_ImportMaterial_test PRIVATE scene_io)
endif()
