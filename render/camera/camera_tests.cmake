# The thin-lens camera's vignetting normalisation and the captured sky's estimates draw Sobol
# points: their tests need the direction-number file beside the test programs.
foreach(test_target render_camera_ThinLensCamera_test render_camera_Camera_test render_camera_SkyModel2_test
    render_camera_DiffractionFilter_test
    render_camera_SunSkyMapSumEnvEmitter_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} sobol_dirdata)
  endif()
endforeach()
# The settings builder's tests build the camera tone mapper from the default response file.
if(TARGET render_camera_RenderSettingsBuilder_test)
  add_dependencies(render_camera_RenderSettingsBuilder_test camera_response_data)
endif()
