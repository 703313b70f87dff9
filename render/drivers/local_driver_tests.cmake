# The local driver's tests read the shipped settings defaults from the program directory.
if(TARGET render_drivers_NonNetworkDriver_test AND TARGET default_settings)
  add_dependencies(render_drivers_NonNetworkDriver_test default_settings)
endif()
