# External materials read from files the material writer made (the plug-in library does not link
# the writer's test helpers beyond scene_io).
if(TARGET cveltra_source_ExternalMaterial_test)
  target_link_libraries(cveltra_source_ExternalMaterial_test PRIVATE scene_io)
endif()
