# Stand-in OpenCL loaders for the tests, built beside them from one source: one with every
# entry point (logging the calls, able to fail one on request) and two that each lack one
# entry point, hidden by a version script. All forward to the system's loader.
set(fake_loader_source ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fake_opencl_loader.c)
set(fake_loaders)
foreach(variant full no_clEnqueueFillBuffer no_clFinish)
  set(target fake_opencl_${variant})
  add_library(${target} MODULE ${fake_loader_source})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  if(variant MATCHES "^no_(.+)$")
    set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(WRITE ${version_script} "{ global: *; local: ${CMAKE_MATCH_1}; };\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${version_script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
  endif()
  list(APPEND fake_loaders ${target})
endforeach()

get_property(opencl_targets DIRECTORY ${CMAKE_CURRENT_LIST_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${opencl_targets})
  if(t MATCHES "^opencl_.*_test$")
    add_dependencies(${t} ${fake_loaders})
  endif()
endforeach()

# Cameras of the scene-builder worlds sample their vignetting with Sobol points.
foreach(test_target opencl_OpenCLPTSceneBuilder_test opencl_OpenCLPTSceneBuilderEmitters_test
  opencl_OpenCLPTSceneBuilderUpdate_test opencl_OpenCLProgramOptions_test opencl_OpenCLMicroKernelPathTracer_test opencl_GPUEnvironment_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} sobol_dirdata)
  endif()
endforeach()

# The camera tests make thin-lens cameras, which sample their vignetting with Sobol points.
foreach(test_target opencl_GPURenderInfo_test opencl_GPUCameraAndFilter_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} sobol_dirdata)
  endif()
endforeach()
