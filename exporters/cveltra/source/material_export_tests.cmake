# The export button's material files, packed by the built console program (the renderer
# directory is the one holding the GUI program).
if(TARGET cveltra_source_MaterialFileExport_test)
  add_dependencies(cveltra_source_MaterialFileExport_test veltra veltra_console)
  target_compile_definitions(cveltra_source_MaterialFileExport_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
