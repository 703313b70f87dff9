# The Phong test reads the generated gold file from build/bin/nkdata/.
if(TARGET render_materials_Phong_test)
  add_dependencies(render_materials_Phong_test nk_data)
  target_compile_definitions(render_materials_Phong_test PRIVATE VELTRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
