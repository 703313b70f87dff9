# The program builder, a program of its own in the program directory (bin/), started by the
# program build tasks. The tests that run it are built after it.
add_executable(clbuild ${CMAKE_CURRENT_SOURCE_DIR}/tools/clbuild.cpp)
target_link_libraries(clbuild PRIVATE opencl)
foreach(test opencl_clbuild_test opencl_BuildOpenCLProgramTask_test)
  if(TARGET ${test})
    add_dependencies(${test} clbuild)
  endif()
endforeach()
