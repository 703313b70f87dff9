# The light-map bake test renders with Sobol points: the direction-number file beside the tests.
if(TARGET render_imaging_LightMapBake_test)
  add_dependencies(render_imaging_LightMapBake_test sobol_dirdata)
endif()
