# The GPU live-edit test renders through the local driver on the machine's OpenCL device: the
# program builder, the stored kernels, the shipped data and the program cache the GPU tests share.
if(TARGET render_drivers_GPULiveEdit_test)
  add_dependencies(render_drivers_GPULiveEdit_test default_settings veltra_font sobol_dirdata shipped_data opencl_stored_gpu_code clbuild)
  target_compile_definitions(render_drivers_GPULiveEdit_test PRIVATE VELTRA_TEST_PROGRAM_CACHE_DIR="${CMAKE_BINARY_DIR}/test_program_cache")
endif()
