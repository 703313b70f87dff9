# The interface's render test reads the shipped settings defaults, the font and the Sobol
# direction numbers from the program directory.
if(TARGET sdk_library_VeltraInterfaceRender_test)
  add_dependencies(sdk_library_VeltraInterfaceRender_test default_settings veltra_font sobol_dirdata)
endif()
