# The tests that build a render's programs run the program builder and read the stored kernels
# from bin/; they share one program cache under the build tree, as PoCL compiles slowly.
set(VELTRA_TEST_PROGRAM_CACHE_DIR ${CMAKE_BINARY_DIR}/test_program_cache)
if(TARGET opencl_OpenCLProgramBuild_test)
  add_dependencies(opencl_OpenCLProgramBuild_test opencl_stored_gpu_code clbuild sobol_dirdata)
  target_compile_definitions(opencl_OpenCLProgramBuild_test PRIVATE VELTRA_STORED_CODE_BASE_DIR="${CMAKE_BINARY_DIR}/bin"
    VELTRA_TEST_PROGRAM_CACHE_DIR="${VELTRA_TEST_PROGRAM_CACHE_DIR}")
endif()
# The kernels' renders through the one-tile harness build a world's programs the same way.
foreach(test_target opencl_GPUPathTracerKernels_test opencl_GPURenderPass_test opencl_GPULiveUpdate_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} opencl_stored_gpu_code clbuild sobol_dirdata)
    target_compile_definitions(${test_target} PRIVATE VELTRA_STORED_CODE_BASE_DIR="${CMAKE_BINARY_DIR}/bin"
      VELTRA_TEST_PROGRAM_CACHE_DIR="${VELTRA_TEST_PROGRAM_CACHE_DIR}")
  endif()
endforeach()
