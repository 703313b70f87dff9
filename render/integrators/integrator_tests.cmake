# Tests that draw Sobol points need the direction-number file beside the test programs.
foreach(test_target render_integrators_SharedSampleState_test render_integrators_MLTPathTracer_test
    render_integrators_RenderThread_test render_integrators_PathTraceRenderer_test render_integrators_AtmosphereRender_test
    render_integrators_ShadowPassTracer_test
    render_integrators_MLTPathTracerEstimates_test render_integrators_LightMapRenderer_test
    render_integrators_MetropolisRenderer_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} sobol_dirdata)
  endif()
endforeach()
