# The tests of the materials whose GPU code is stored: they link it from bin/data/obs.
foreach(_stored_code_test OrenNayar DiffuseTransmitter NullMaterial)
  if(TARGET render_materials_${_stored_code_test}_test)
    add_dependencies(render_materials_${_stored_code_test}_test render_materials_stored_code)
    target_compile_definitions(render_materials_${_stored_code_test}_test PRIVATE VELTRA_STORED_CODE_BASE_DIR="${CMAKE_BINARY_DIR}/bin")
  endif()
endforeach()
