# The launcher's tests start stand-in programs (core's launch_recorder) and the built programs.
foreach(t cveltra_source_RendererLauncher_test cveltra_source_RendererLauncherGui_test)
  if(TARGET ${t})
    add_dependencies(${t} launch_recorder veltra veltra_console)
    target_compile_definitions(${t} PRIVATE
      VELTRA_LAUNCH_RECORDER="$<TARGET_FILE:launch_recorder>"
      VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  endif()
endforeach()
# The GUI program started by the launcher, also on a virtual X server.
veltra_add_xvfb_test(cveltra_source_RendererLauncherGui_test_xvfb cveltra_source_RendererLauncherGui_test TIMEOUT 300)
# The preferences page reads its description from the plug-in's resources.
if(TARGET cveltra_source_PreferencesPage_test)
  target_compile_definitions(cveltra_source_PreferencesPage_test PRIVATE VELTRA_PLUGIN_RES_DIR="${CMAKE_CURRENT_LIST_DIR}/res")
endif()
