# The scene export's render check runs the console program on an exported scene.
if(TARGET cveltra_source_SceneExportRender_test)
  add_dependencies(cveltra_source_SceneExportRender_test veltra_console)
  target_compile_definitions(cveltra_source_SceneExportRender_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# The geometry export's renders: the console program on a written scene, and the SDK library
# the plug-in loads on a scene exported in memory.
if(TARGET cveltra_source_GeometryRender_test)
  add_dependencies(cveltra_source_GeometryRender_test veltra_console veltra_sdk)
  target_compile_definitions(cveltra_source_GeometryRender_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    VELTRA_SDK_LIBRARY_PATH="${CMAKE_BINARY_DIR}/bin/libveltra_sdk.so")
endif()
# The camera export's tests read the built camera response files with the renderer's camera
# tone mapper, and build the renderer's camera of the exported node.
if(TARGET cveltra_source_ExportCamera_test)
  add_dependencies(cveltra_source_ExportCamera_test camera_response_data sobol_dirdata)
  target_link_libraries(cveltra_source_ExportCamera_test PRIVATE render_camera)
  target_compile_definitions(cveltra_source_ExportCamera_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# The channel shaders' expressions are compiled by the renderer's shader parameters: the test
# program links the render stage, the plug-in library does not.
if(TARGET cveltra_source_VSLExpressionCompile_test)
  target_link_libraries(cveltra_source_VSLExpressionCompile_test PRIVATE render_shading)
endif()
# The shader tests read the plug-in's description resources.
if(TARGET cveltra_source_VSLshaders_test)
  target_compile_definitions(cveltra_source_VSLshaders_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res")
endif()
# The render-settings object's halt and integrator, checked on a console render of its scene.
if(TARGET cveltra_source_SettingsRender_test)
  add_dependencies(cveltra_source_SettingsRender_test veltra_console)
  target_compile_definitions(cveltra_source_SettingsRender_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# The background's scenes are read back by the parser.
if(TARGET cveltra_source_ExportBackground_test)
  target_link_libraries(cveltra_source_ExportBackground_test PRIVATE scene_io)
endif()
# Backgrounds and media rendered by the console program.
if(TARGET cveltra_source_BackgroundRender_test)
  add_dependencies(cveltra_source_BackgroundRender_test veltra_console)
  target_compile_definitions(cveltra_source_BackgroundRender_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
