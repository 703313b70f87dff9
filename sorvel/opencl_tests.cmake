# The OpenCL C output is checked by building it with the system's OpenCL (PoCL on CPU)
# through the ICD loader.
find_package(OpenCL REQUIRED)
target_link_libraries(sorvel_OpenCLProgram_test PRIVATE OpenCL::OpenCL)
target_compile_definitions(sorvel_OpenCLProgram_test PRIVATE CL_TARGET_OPENCL_VERSION=120)
