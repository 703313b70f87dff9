# Converted channel parameters written and parsed back, compiled by the renderer's shader
# parameters and their textures loaded by the texture server: the test program links the
# render stage and the scene reader, the plug-in library does not.
if(TARGET cveltra_source_ChannelParamsRender_test)
  target_link_libraries(cveltra_source_ChannelParamsRender_test PRIVATE render_shading scene_io)
endif()
