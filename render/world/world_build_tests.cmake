# The world-build tests use a thin-lens camera, whose set-up draws Sobol points: they need the
# direction-number file beside the test programs.
if(TARGET render_world_WorldBuild_test)
  add_dependencies(render_world_WorldBuild_test sobol_dirdata)
endif()
