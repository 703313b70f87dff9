# The GPU gamma polynomial tables are committed as GpuGammaTables.cpp; the generator is built
# with everything else (a test reruns its fit) and the target below rewrites the file.
add_executable(make_gpu_gamma_tables ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_gpu_gamma_tables.cpp)
target_include_directories(make_gpu_gamma_tables PRIVATE ${PROJECT_SOURCE_DIR})

add_custom_target(veltra_regenerate_gpu_gamma_tables
  COMMAND make_gpu_gamma_tables ${CMAKE_CURRENT_SOURCE_DIR}/GpuGammaTables.cpp
  DEPENDS make_gpu_gamma_tables
  COMMENT "Regenerating render/spectral/GpuGammaTables.cpp")
