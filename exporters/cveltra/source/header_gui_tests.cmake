# The header GUI's tests read the pictures drawn into the built plug-in's folder.
if(TARGET cveltra_source_HeaderCustomGui_test)
  add_dependencies(cveltra_source_HeaderCustomGui_test cveltra_header_pictures)
  target_link_libraries(cveltra_source_HeaderCustomGui_test PRIVATE graphics)
  target_compile_definitions(cveltra_source_HeaderCustomGui_test PRIVATE
    VELTRA_PLUGIN_BUILD_DIR="${CMAKE_BINARY_DIR}/bin/plugins/cveltraR20")
endif()
