# Material files packed by the console program; the loaded nodes compared with the SDK's material
# serialisation object (linked into the test program only).
if(TARGET cveltra_source_MaterialFileLoading_test)
  add_dependencies(cveltra_source_MaterialFileLoading_test veltra_console)
  target_link_libraries(cveltra_source_MaterialFileLoading_test PRIVATE sdk_library)
  target_compile_definitions(cveltra_source_MaterialFileLoading_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
