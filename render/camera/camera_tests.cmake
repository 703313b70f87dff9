# The thin-lens camera's vignetting normalisation draws Sobol points: its tests need the
# direction-number file beside the test programs.
foreach(test_target render_camera_ThinLensCamera_test render_camera_Camera_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} sobol_dirdata)
  endif()
endforeach()
# The settings builder's tests build the camera tone mapper from the default response file.
if(TARGET render_camera_RenderSettingsBuilder_test)
  add_dependencies(render_camera_RenderSettingsBuilder_test camera_response_data)
endif()
