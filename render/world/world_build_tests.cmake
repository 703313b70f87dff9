# The world-build and scatter tests use a thin-lens camera, whose set-up draws Sobol points: they need the
# direction-number file beside the test programs.
foreach(test_target render_world_WorldBuild_test render_world_WorldBuildOrder_test render_world_Scatter_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} sobol_dirdata)
  endif()
endforeach()
