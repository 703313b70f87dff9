# The shadow-pass render test builds a world (Embree) and renders it through the render
# threads, whose sample streams need the Sobol direction-number file.
if(TARGET render_imaging_ShadowPassRender_test)
  target_link_libraries(render_imaging_ShadowPassRender_test PRIVATE embree)
  add_dependencies(render_imaging_ShadowPassRender_test sobol_dirdata)
endif()
# The light-map bake test renders with Sobol points: the direction-number file beside the tests.
if(TARGET render_imaging_LightMapBake_test)
  add_dependencies(render_imaging_LightMapBake_test sobol_dirdata)
endif()
