# The local driver's and the render node's tests read the shipped settings defaults and, when they render, the font
# and the Sobol direction numbers from the program directory.
foreach(test_target render_drivers_NonNetworkDriver_test render_drivers_LocalDriverRender_test render_drivers_ClientRenderThreadCycle_test
    render_drivers_NetworkClientDriver_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} default_settings veltra_font sobol_dirdata)
  endif()
endforeach()
