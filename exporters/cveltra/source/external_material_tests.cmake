# External materials read from files the material writer made (the plug-in library does not link
# the writer's test helpers beyond scene_io).
if(TARGET cveltra_source_ExternalMaterial_test)
  target_link_libraries(cveltra_source_ExternalMaterial_test PRIVATE scene_io)
endif()
# A scene with an external material rendered by the console program.
if(TARGET cveltra_source_ExternalMaterialRender_test)
  add_dependencies(cveltra_source_ExternalMaterialRender_test veltra_console)
  target_link_libraries(cveltra_source_ExternalMaterialRender_test PRIVATE scene_io graphics)
  target_compile_definitions(cveltra_source_ExternalMaterialRender_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
# The room's left wall in a material file the material writer made.
if(TARGET cveltra_source_MaterialRoomRender_test)
  target_link_libraries(cveltra_source_MaterialRoomRender_test PRIVATE scene_io)
endif()
