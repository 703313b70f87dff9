# Thin-lens cameras draw Sobol points for their vignetting normalisation: the camera loading
# tests need the direction-number file beside the test programs.
if(TARGET render_loader_SceneLoaderCamera_test)
  add_dependencies(render_loader_SceneLoaderCamera_test sobol_dirdata)
endif()
