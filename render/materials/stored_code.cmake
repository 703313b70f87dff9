# The materials' stock GPU code (render/materials/vsl), mangled and scrambled into
# bin/data/obs beside the programs, where emitSorvelCode loads it.
file(GLOB _material_vsl_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/vsl/*.svl)
veltra_stored_shader_code(render_materials_stored_code ${CMAKE_BINARY_DIR}/bin ${_material_vsl_sources})
if(TARGET render_materials_Diffuse_test)
  add_dependencies(render_materials_Diffuse_test render_materials_stored_code)
  target_compile_definitions(render_materials_Diffuse_test PRIVATE VELTRA_STORED_CODE_BASE_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
foreach(_stored_code_test render_materials_Phong_test render_materials_FabricMaterial_test render_materials_Specular_test
    render_materials_ArchGlass_test render_materials_Translucent_test
    render_materials_BlendMaterial_test render_materials_Coating_test render_materials_DoubleSidedThinMaterial_test)
  if(TARGET ${_stored_code_test})
    add_dependencies(${_stored_code_test} render_materials_stored_code)
    target_compile_definitions(${_stored_code_test} PRIVATE VELTRA_STORED_CODE_BASE_DIR="${CMAKE_BINARY_DIR}/bin")
  endif()
endforeach()
