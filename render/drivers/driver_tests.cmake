# Render initialisation loads the text drawer's font from beside the programs, and its world
# build draws Sobol points from the direction-number file there.
if(TARGET render_drivers_VeltraDriverRenderInit_test)
  add_dependencies(render_drivers_VeltraDriverRenderInit_test veltra_font sobol_dirdata)
endif()
# Its live edits include the camera tone mapping, which reads a response file beside the programs.
if(TARGET render_drivers_VeltraDriverSceneUpdate_test)
  add_dependencies(render_drivers_VeltraDriverSceneUpdate_test veltra_font sobol_dirdata shipped_data camera_response_data)
endif()
# The tone-map tool's world draws Sobol points from the direction-number file.
if(TARGET render_drivers_ToneMapVLI_test)
  add_dependencies(render_drivers_ToneMapVLI_test sobol_dirdata)
endif()
# The render node's render tests build and render a world: font and Sobol direction numbers.
if(TARGET render_drivers_ClientRenderThreadRender_test)
  add_dependencies(render_drivers_ClientRenderThreadRender_test veltra_font sobol_dirdata shipped_data)
endif()
# The local driver's render tests also run a render node against a master on loopback, which
# reads the shipped data beside the programs as a node does.
if(TARGET render_drivers_LocalDriverRender_test)
  add_dependencies(render_drivers_LocalDriverRender_test shipped_data)
endif()
