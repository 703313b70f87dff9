# The stored GPU code of the material programs, written plain under gpu/ and stored scrambled
# beside the programs (bin/data): the shader-language sources under data/obs by name, and the
# OpenCL C files put together from pieces with their listed names hashed (gpu/hashed_names.txt).
set(_gpu ${CMAKE_CURRENT_SOURCE_DIR}/gpu)
set(_bin_data ${CMAKE_BINARY_DIR}/bin/data)

# The constant tables of the support code, written from the renderer's own tables.
add_executable(make_gpu_tables ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_gpu_tables.cpp)
target_link_libraries(make_gpu_tables PRIVATE render_materials render_spectral core)
set(_gpu_tables ${CMAKE_CURRENT_BINARY_DIR}/gpu_tables.cl)
add_custom_command(
  OUTPUT ${_gpu_tables}
  COMMAND make_gpu_tables ${_gpu_tables}
  DEPENDS make_gpu_tables
  COMMENT "Writing the GPU support code's tables"
  VERBATIM)

veltra_stored_shader_code(opencl_stored_shader_code ${CMAKE_BINARY_DIR}/bin
  ${_gpu}/material.svl ${PROJECT_SOURCE_DIR}/data/VSL_stdlib.txt ${PROJECT_SOURCE_DIR}/data/VSL_stdlib_extra.txt)

# veltra_stored_opencl_code(<output> <stored name or ""> <piece>...): with a stored name the
# file goes to data/obs under the hash of that name, else to <output> itself.
set(_stored_opencl_outputs)
function(veltra_stored_opencl_code output stored_name)
  if(stored_name)
    set(where --out-dir ${_bin_data}/obs --store-as ${stored_name})
  else()
    set(where --out ${output})
  endif()
  get_filename_component(name ${output} NAME)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/stored_${name}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_bin_data}/obs
    COMMAND make_obs --opencl --names ${_gpu}/hashed_names.txt ${where} ${ARGN}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS make_obs ${_gpu}/hashed_names.txt ${ARGN}
    COMMENT "Storing GPU code ${name}"
    VERBATIM)
  set(_stored_opencl_outputs ${_stored_opencl_outputs} ${stamp} PARENT_SCOPE)
endfunction()

veltra_stored_opencl_code(support_declarations sorvel_opencl_support_code_declarations.cl ${_gpu}/support_declarations.cl)
veltra_stored_opencl_code(support_code sorvel_opencl_support_code.cl
  ${_gpu_tables} ${_gpu}/microfacet.cl ${_gpu}/textures.cl ${_gpu}/material_params.cl ${_gpu}/shader_queries.cl)
# What the material kernels share with the main program (render-information words, scene
# records, environment, light selection, path states, the ray-trace step) ahead of their own support.
veltra_stored_opencl_code(${_bin_data}/MSMKS "" ${_gpu}/render_info.cl ${_gpu}/bvh_traversal.cl ${_gpu}/scene_materials.cl
  ${_gpu}/environment.cl ${_gpu}/light_selection.cl ${_gpu}/path_state.cl ${_gpu}/ray_trace_step.cl ${_gpu}/material_kernel_support.cl)
# The GPU scene's two-level tree walk, for the path tracer's kernels.
veltra_stored_opencl_code(gpu_scene_traversal gpu_scene_traversal.cl ${_gpu}/bvh_traversal.cl)
# The path tracer's render-information words and tile sampling, its camera rays (after the walk,
# whose keyframe record they read) and its tile filter.
veltra_stored_opencl_code(gpu_render_info gpu_render_info.cl ${_gpu}/render_info.cl)
veltra_stored_opencl_code(gpu_camera gpu_camera.cl ${_gpu}/camera_rays.cl)
veltra_stored_opencl_code(gpu_tile_filter gpu_tile_filter.cl ${_gpu}/tile_filter.cl)
# Light selection through its emitter tables (after the walk, whose records it reads).
veltra_stored_opencl_code(gpu_scene_lights gpu_scene_lights.cl ${_gpu}/light_selection.cl)
# The path-state record and the path queues (after the render-information words).
veltra_stored_opencl_code(gpu_path_state gpu_path_state.cl ${_gpu}/path_state.cl)
# Its readers of material references, material record headers and media.
veltra_stored_opencl_code(gpu_scene_materials gpu_scene_materials.cl ${_gpu}/scene_materials.cl)
# The material kernel template: the path tracer's kernels, then kernels that run the material
# functions on their own for the tests.
veltra_stored_opencl_code(${_bin_data}/MSMK "" ${_gpu}/material_kernels.cl ${_gpu}/test_material_kernels.cl)
# The environment's radiance and sampling (after the render-information words).
veltra_stored_opencl_code(gpu_environment gpu_environment.cl ${_gpu}/environment.cl)
# The path tracer's sample table.
veltra_stored_opencl_code(gpu_qmc gpu_qmc.cl ${_gpu}/qmc_samples.cl)
# The kernels of the main path-tracing program.
veltra_stored_opencl_code(${_bin_data}/OPT "" ${_gpu}/qmc_samples.cl ${_gpu_tables} ${_gpu}/render_info.cl ${_gpu}/bvh_traversal.cl
  ${_gpu}/camera_rays.cl ${_gpu}/environment.cl ${_gpu}/light_selection.cl ${_gpu}/scene_materials.cl ${_gpu}/path_state.cl
  ${_gpu}/ray_trace_step.cl ${_gpu}/tile_filter.cl ${_gpu}/path_tracer_kernels.cl)
add_custom_target(opencl_stored_gpu_code ALL DEPENDS ${_stored_opencl_outputs})
add_dependencies(opencl_stored_gpu_code opencl_stored_shader_code render_materials_stored_code)

# The tests that build GPU programs read the stored code from bin/.
foreach(_gpu_code_test opencl_MaterialKernelSource_test opencl_GpuSupportCode_test opencl_GPUBVHTraversal_test
  opencl_OpenCLPTSceneBuilder_test opencl_OpenCLPTSceneBuilderMaterials_test opencl_OpenCLPTSceneBuilderEmitters_test
  opencl_OpenCLPTSceneBuilderUpdate_test opencl_OpenCLProgramOptions_test opencl_OpenCLMicroKernelPathTracer_test opencl_GPUEnvironment_test)
  if(TARGET ${_gpu_code_test})
    add_dependencies(${_gpu_code_test} opencl_stored_gpu_code)
    target_compile_definitions(${_gpu_code_test} PRIVATE VELTRA_STORED_CODE_BASE_DIR="${CMAKE_BINARY_DIR}/bin")
  endif()
endforeach()
if(TARGET opencl_GPUEnvironment_test)
  target_compile_definitions(opencl_GPUEnvironment_test PRIVATE VELTRA_GPU_TABLES_FILE="${_gpu_tables}")
endif()
if(TARGET opencl_GPUCameraAndFilter_test)
  add_dependencies(opencl_GPUCameraAndFilter_test opencl_stored_gpu_code)
  target_compile_definitions(opencl_GPUCameraAndFilter_test PRIVATE VELTRA_STORED_CODE_BASE_DIR="${CMAKE_BINARY_DIR}/bin")
endif()
