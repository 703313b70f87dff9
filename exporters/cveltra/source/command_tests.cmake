# The quick render's tests start the stand-in programs (core's launch_recorder); its render check
# runs c4dsim with the built plug-in and the console program.
if(TARGET cveltra_source_quickrender_test)
  add_dependencies(cveltra_source_quickrender_test launch_recorder)
  target_compile_definitions(cveltra_source_quickrender_test PRIVATE VELTRA_LAUNCH_RECORDER="$<TARGET_FILE:launch_recorder>")
endif()
